#pragma once
// The notifier of the running program: message boxes, the memo viewer and the wait panel.
#include <memory>

#include "platform/notifier.h"

class QWidget;

namespace velq::ui {

class QtNotifier : public velq::Notifier {
public:
    QtNotifier();
    ~QtNotifier() override;
    void message(const std::string& text, const std::string& title = {}) override;
    int ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title = {}) override;
    void memo(const std::string& text, const std::string& title = {}) override;
    void waitOpen(const std::string& text) override;
    void waitClose() override;
    QWidget* waitPanel() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Installs the window layer's notifier (and the program's look).
void installQtNotifier();

}  // namespace velq::ui

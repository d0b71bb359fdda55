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
    int askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                   const std::string& title = {}) override;
    void memo(const std::string& text, const std::string& title = {}) override;
    void waitOpen(const std::string& text) override;
    void waitClose() override;
    QWidget* waitPanel() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// True for a notice that reports a step done ("Dados gravados!", "... emitida com sucesso !"): it
// shows the information picture; other notices and questions show the warning one.
bool reportsSuccess(const std::string& text);

// Installs the window layer's notifier (and the program's look).
void installQtNotifier();

}  // namespace velq::ui

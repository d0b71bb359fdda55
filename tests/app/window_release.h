#pragma once
// Whether a closed window let go of itself and of its controls: watched while it is open, looked
// at once it has closed and its widgets are gone. What still lives then is kept by nothing the
// program can reach again, a little more memory at every opening.
#include <QApplication>
#include <QEvent>
#include <memory>
#include <string>
#include <vector>

#include "ui/widgets.h"
#include "ui/window.h"

namespace velq::test {

class WindowRelease {
public:
    // The window that holds the widget, with every control it has.
    void watch(QWidget* top) {
        const Window w = velq::ui::windowOf(top);
        window_ = w;
        if (!w) return;
        add("button", w->aButtons);
        add("field", w->aGets);
        add("list", w->aCombos);
        add("small button", w->aSmallButtons);
        add("check box", w->aChecks);
    }
    bool watched() const { return watched_; }
    // What is still alive: empty when the window let go of everything.
    std::string kept() const {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::string out;
        if (!window_.expired()) out += "the window; ";
        for (const auto& [kind, p] : controls_)
            if (!p.expired()) out += kind + "; ";
        return out;
    }

private:
    template <class T>
    void add(const std::string& kind, const std::vector<std::shared_ptr<T>>& list) {
        watched_ = true;
        for (const auto& c : list) controls_.push_back({kind, c});
    }
    std::weak_ptr<ZtWindow> window_;
    std::vector<std::pair<std::string, std::weak_ptr<void>>> controls_;
    bool watched_ = false;
};

}  // namespace velq::test

#pragma once
// What the receivables windows lay out and wire the same way: the rows their search frames share,
// a callback that runs a handler of the window's state while the window is open, and the button
// that closes the window.
#include <functional>
#include <memory>

#include "platform/date.h"
#include "ui/window.h"

// The rows of the search frames of the titles and receipt windows, each in its pixel row: the
// period at 28 (a month back to three months ahead of today),
void layoutPeriod(const Window& w, const velq::Date& today, Get& from, Get& to);
// the value range at 56 (zero: any value),
void layoutValueRange(const Window& w, Get& valueFrom, Get& valueTo);
// the expression to search for at 84 (the window puts its search button beside it).
Get layoutExpression(const Window& w);

// A callback of the window that runs the handler while the window's state lives; gone is the
// answer once it is gone.
template <class State>
std::function<bool()> whileOpen(const std::weak_ptr<State>& state, bool (*handler)(State&), bool gone = true) {
    return [state, handler, gone] {
        auto s = state.lock();
        return s ? handler(*s) : gone;
    };
}
template <class State>
Block whileOpen(const std::weak_ptr<State>& state, void (*handler)(State&)) {
    return [state, handler] {
        if (auto s = state.lock()) handler(*s);
    };
}

// The action of a button that closes the window.
inline Block closing(const Window& w) {
    return [ww = std::weak_ptr<ZtWindow>(w)] {
        if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
    };
}

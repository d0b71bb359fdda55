#pragma once
// What the receivables windows wire the same way: a callback that runs a handler of the window's
// state while the window is open, and the button that closes the window.
#include <functional>
#include <memory>

#include "ui/window.h"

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

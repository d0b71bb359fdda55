#pragma once
// Steps an event leaves for after itself, run before the next key or click reaches the window.
#include <functional>

class QWidget;

namespace velq::ui {

// Defers a step of the control's window (ZtDialog::defer); a control of another window runs it
// from the event loop after delayMs.
void deferStep(QWidget* control, std::function<void()> step, int delayMs);

}  // namespace velq::ui

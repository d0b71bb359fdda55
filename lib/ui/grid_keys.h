#pragma once
// Key codes the grids compare (the Windows virtual-key and character codes the screens use),
// and their mapping from Qt key events.
class QKeyEvent;

namespace velq::gridkey {

constexpr int Backspace = 8, Tab = 9, Enter = 13, Esc = 27, Space = 32, PageUp = 33, PageDown = 34,
              End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
              F1 = 112, F2 = 113, F3 = 114;

// Key-down code of a Qt key event (letters as upper-case letters, digits as digits); 0 when none.
int keyDownCode(const QKeyEvent* event);
// Character code of the event's text (0 when it carries no single character).
int charCode(const QKeyEvent* event);

}  // namespace velq::gridkey

#pragma once
// Keys typed ahead of the program. The display server may hand over a whole run of keys at once
// (a clerk typing faster than the screens answer, or keys sent by a tool with no pause); each key
// is handled in its turn, by the control that has the keyboard once everything the keys before it
// started (a look-up, a picker, a page change, a cell's close) has finished.

namespace velq::ui {

// Starts holding typed-ahead keys for the windows of the program (once; later calls do nothing).
void holdTypedAhead();

// Keys held back and not yet handled.
int keysTypedAhead();

}  // namespace velq::ui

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

// A box the user must look at (a refusal of what was typed, a question) ends the type-ahead: every
// key typed before the box came up and not handled yet is dropped, so none of them answers the box,
// presses a button or opens a window. Keys typed once the box has the keyboard are the box's.
// Called by the message boxes and the notice memo as they open.
void endTypeAhead();

}  // namespace velq::ui

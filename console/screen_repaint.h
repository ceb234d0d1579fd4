// What a newt window does after a terminal event (a new size, a return from a stop): on
// the same size it repaints every cell in place; on a new size it must close, so that
// the status screen under it is laid out again.
#pragma once

// Answers a pending event (none pending: nothing to do). true when the window stays,
// after a full repaint in place; false when the terminal's size is no longer the one the
// screen was laid out for and the window should close.
bool answer_terminal_event();

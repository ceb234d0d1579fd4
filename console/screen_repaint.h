// What a newt window does after a terminal event (a new size, a return from a stop): on
// the same size it takes the terminal back and repaints every cell in place; on a new
// size it must close, so that the status screen under it is laid out again.
#pragma once

// Puts the terminal back into the screen's modes and repaints every cell. After a stop,
// the shell that continued the console may have left the terminal in its own modes (line
// editing, echo) and its own text on the screen.
void reclaim_terminal();

// Answers a pending event (none pending: nothing to do). true when the window stays,
// after reclaim_terminal; false when the terminal's size is no longer the one the
// screen was laid out for and the window should close.
bool answer_terminal_event();

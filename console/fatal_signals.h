// The signals that would end the console with the terminal still raw: each puts back the
// terminal state the console started with (settings, descriptor flags, foreground
// group), leaves the full screen's terminal modes, and then takes its default action, so
// the exit status still names the signal.
#pragma once

// Saves the terminal's state as it is at start and installs the handlers. Returns 0, or
// -1 with errno set when some handler could not be installed (the others are in place
// all the same).
int install_fatal_signal_handlers();

// Set while the full screen owns the terminal, so that a fatal signal also resets the
// display modes the screen library switched on (alternate screen, hidden cursor, ...).
void set_full_screen_active(bool active);

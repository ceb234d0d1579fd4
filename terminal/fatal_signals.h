// The signals that would end the console with the terminal still raw: each puts the
// console's terminal back as it was found (settings, descriptor flags, foreground group),
// leaves the full screen's display modes, and then takes its default action, so the exit
// status still names the signal.
#pragma once

#include "console_terminal.h"

// Installs the handlers, which restore terminal; it must outlive every handler (made
// once, for the whole process). Returns 0, or -1 with errno set when some handler could
// not be installed (the others are in place all the same).
int install_fatal_signal_handlers(const console_terminal &terminal);

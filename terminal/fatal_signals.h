// The signals that would end the console with the terminal still raw: while the full
// screen holds the terminal, each puts it back as it was found (settings, descriptor
// flags, foreground group) and leaves the full screen's display modes; then it takes its
// default action, so the exit status still names the signal. Otherwise the terminal is
// left as it is: the console changed nothing on it, or it is lent to the maintenance
// shell, or it belongs to another program in front of a console in the background.
#pragma once

#include "console_terminal.h"

// Installs the handlers, which restore terminal; it must outlive every handler (made
// once, for the whole process). Returns 0, or -1 with errno set when some handler could
// not be installed (the others are in place all the same).
int install_fatal_signal_handlers(const console_terminal &terminal);

// Line mode: prints the summary when it changes and takes the "shell" command.
#pragma once

#include "console_terminal.h"

inline constexpr int plain_console_terminal_fits = 1;

// Runs until a stop is requested, or prints one block when once is true. Returns 0.
// With leave_at, line mode stands in for a full screen that did not fit: it returns
// plain_console_terminal_fits as soon as the terminal has changed its size to at least
// that; an empty typed line asks a terminal whose size is known only by asking (a serial
// line) again. The terminal is left as it was found when line mode ends.
int run_plain_console(console_terminal &terminal, bool once, const terminal_size *leave_at = nullptr);

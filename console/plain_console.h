// Line mode: prints the summary when it changes and takes the "shell" command.
#pragma once

#include "console_terminal.h"

// Runs until a stop is requested, or prints one block when once is true. Returns 0.
// The terminal is left as it was found when line mode ends.
int run_plain_console(console_terminal &terminal, bool once);

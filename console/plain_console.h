// Line mode: prints the summary when it changes and takes the "shell" command.
#pragma once

// Runs until a stop is requested, or prints one block when once is true. Returns 0.
int run_plain_console(bool once);

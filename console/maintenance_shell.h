// Starts the root maintenance shell on the console's terminal and waits until it has
// ended: the terminal is lent to the shell and taken back after it.
#pragma once

#include "console_terminal.h"

// The program run_maintenance_shell starts: ondrela-maintenance-shell in the build's
// ONDRELA_LIBEXECDIR, where the build installs it ("/usr/libexec/vorn" by default).
extern const char maintenance_shell_path[];

// 0 when the program started (its own exit status is not examined), otherwise the errno
// value that says why it could not be started. Returns after the child has ended.
int run_maintenance_shell(console_terminal &terminal);

// The same with another program path; the argument vector is still the shell's name.
int run_maintenance_shell_at(console_terminal &terminal, const char *program_path);

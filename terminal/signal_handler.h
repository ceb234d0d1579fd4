// Installing a signal's action the one way the console wants it: no flags, so that a
// signal cuts blocking calls short with EINTR instead of restarting them.
#pragma once

// Installs function (null: the default action) for signal with no flags. Returns what
// sigaction returns.
int install_signal_handler(int signal_number, void (*function)(int));

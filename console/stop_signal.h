// The process-wide stop request: SIGINT, SIGTERM and SIGHUP set it, every loop polls it.
#pragma once

#include <csignal>

extern volatile sig_atomic_t stop_requested;

// Installs function (null: the default action) for signal with no flags, so blocking
// calls fail with EINTR instead of restarting. Returns what sigaction returns.
int install_signal_handler(int signal_number, void (*function)(int));

void on_stop_signal(int signal_number);

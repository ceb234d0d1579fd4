// The process-wide stop request: SIGINT, SIGTERM and SIGHUP set it, every loop polls it.
#pragma once

#include <csignal>
#include <poll.h>

extern volatile sig_atomic_t stop_requested;

// Sets stop_requested, wakes the screen's windows and starts the output deadline
// (terminal/output_deadline.h).
void on_stop_signal(int signal_number);

// poll(2) that a stop request always cuts short: -1 with EINTR when a stop was requested
// before or during the wait. A plain poll after a look at stop_requested would sleep
// through a signal landing between the two for its whole time-out; here the stop signals
// are held off from the look until ppoll takes them atomically. fds may be null with
// count 0, for a plain wait.
int poll_unless_stopped(struct pollfd *fds, nfds_t count, int timeout_ms);

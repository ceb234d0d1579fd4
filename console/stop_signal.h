// Waiting that a stop request always cuts short. The request itself (stop_requested)
// and the signals that make it are in the console's signal table
// (terminal/console_signals.h).
#pragma once

#include <csignal>
#include <poll.h>

#include "console_signals.h"

// poll(2) that a stop request always cuts short: -1 with EINTR when a stop was requested
// before or during the wait. A plain poll after a look at stop_requested would sleep
// through a signal landing between the two for its whole time-out; here the stop signals
// are held off from the look until ppoll takes them atomically. fds may be null with
// count 0, for a plain wait.
int poll_unless_stopped(struct pollfd *fds, nfds_t count, int timeout_ms);

// The stop signals held off for as long as it lives (when asked to hold them). A loop
// that only reads files and waits holds them once for all its passes and lets them in
// only inside its waits (wait_unless_stopped), instead of holding them around every
// wait; one that does not hold them waits as poll_unless_stopped does.
class stop_signals_held {
public:
    explicit stop_signals_held(bool hold = true);
    ~stop_signals_held();
    stop_signals_held(const stop_signals_held &) = delete;
    stop_signals_held &operator=(const stop_signals_held &) = delete;

    bool holding() const { return holding_; }
    // The mask as it was outside, with the stop signals let in.
    const sigset_t &outside() const { return outside_; }

private:
    bool holding_;
    sigset_t outside_;
};

// Lets the held stop signals in for as long as it lives (nothing to do when they are not
// held): around a step that may block, a write to a pipe nobody reads, which a stop must
// still be able to cut short.
class stop_signals_let_in {
public:
    explicit stop_signals_let_in(const stop_signals_held &held);
    ~stop_signals_let_in();
    stop_signals_let_in(const stop_signals_let_in &) = delete;
    stop_signals_let_in &operator=(const stop_signals_let_in &) = delete;

private:
    bool restore_;
    sigset_t held_;
};

// Waits timeout_ms with the stop signals let in, one call; -1 with EINTR when a stop was
// requested before or during the wait.
int wait_unless_stopped(const stop_signals_held &held, int timeout_ms);

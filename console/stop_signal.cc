#include "stop_signal.h"

#include <cerrno>
#include <ctime>

namespace {

sigset_t stop_signal_set()
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    return stop_signals;
}

// ppoll with the stop signals let in, unless a stop came already; errno as ppoll left it.
int poll_with_mask(struct pollfd *fds, nfds_t count, int timeout_ms, const sigset_t &outside)
{
    if (stop_requested) {
        errno = EINTR;
        return -1;
    }
    // 1500 gives 1 s and 500000000 ns; a negative time-out passes null and waits without limit.
    struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &outside);
}

}  // namespace

stop_signals_held::stop_signals_held(bool hold) : holding_(hold)
{
    sigemptyset(&outside_);
    if (holding_) {
        sigset_t stop_signals = stop_signal_set();
        sigprocmask(SIG_BLOCK, &stop_signals, &outside_);
    }
}

stop_signals_held::~stop_signals_held()
{
    if (holding_)
        sigprocmask(SIG_SETMASK, &outside_, nullptr);
}

stop_signals_let_in::stop_signals_let_in(const stop_signals_held &held) : restore_(held.holding())
{
    if (restore_)
        sigprocmask(SIG_SETMASK, &held.outside(), &held_);
}

stop_signals_let_in::~stop_signals_let_in()
{
    if (restore_)
        sigprocmask(SIG_SETMASK, &held_, nullptr);
}

int wait_unless_stopped(const stop_signals_held &held, int timeout_ms)
{
    // When nothing is held, outside() is an empty set rather than the caller's mask, so it must
    // not reach ppoll.
    if (!held.holding())
        return poll_unless_stopped(nullptr, 0, timeout_ms);
    return poll_with_mask(nullptr, 0, timeout_ms, held.outside());
}

int poll_unless_stopped(struct pollfd *fds, nfds_t count, int timeout_ms)
{
    int result;
    int error;
    {
        stop_signals_held held;
        result = poll_with_mask(fds, count, timeout_ms, held.outside());
        // Kept here because restoring the mask at the end of the block may overwrite errno.
        error = errno;
    }
    errno = error;
    return result;
}

#include "stop_signal.h"

#include <cerrno>
#include <ctime>

#include "output_deadline.h"
#include "terminal_events.h"

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int)
{
    stop_requested = 1;
    // The screen's windows look at the request at once; and a terminal that takes no
    // output cannot hold the way out.
    wake_terminal_watchers();
    start_output_deadline();
}

int poll_unless_stopped(struct pollfd *fds, nfds_t count, int timeout_ms)
{
    sigset_t stop_signals, outside;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, &outside);
    int result = -1;
    int error = EINTR;
    if (!stop_requested) {
        struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        result = ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &outside);
        error = errno;
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    errno = error;
    return result;
}

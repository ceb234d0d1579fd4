#include "stop_signal.h"

#include <cerrno>
#include <ctime>

volatile sig_atomic_t stop_requested = 0;

int install_signal_handler(int signal_number, void (*function)(int))
{
    struct sigaction action = {};
    action.sa_handler = function ? function : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a stop must cut sleep and poll short
    return sigaction(signal_number, &action, nullptr);
}

void on_stop_signal(int)
{
    stop_requested = 1;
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

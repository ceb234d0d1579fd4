#include "terminal_events.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "signal_handler.h"

namespace {

volatile sig_atomic_t event_pending = 0;
// The watched pipe: the handlers write a byte to it, take_terminal_event empties it.
// Both ends never block: a full pipe already says what another byte would.
int wake_ends[2] = {-1, -1};

void on_terminal_event(int)
{
    event_pending = 1;
    wake_terminal_watchers();
}

}  // namespace

int watch_terminal_events()
{
    if (wake_ends[0] < 0 && pipe2(wake_ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    for (int signal_number : {SIGWINCH, SIGCONT}) {
        struct sigaction action = {};
        action.sa_handler = on_terminal_event;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal_number, &action, nullptr) != 0)
            return -1;
    }
    return 0;
}

void stop_watching_terminal_events()
{
    install_signal_handler(SIGWINCH, nullptr);
    install_signal_handler(SIGCONT, nullptr);
}

bool take_terminal_event()
{
    bool pending = event_pending != 0;
    event_pending = 0;
    char drained[64];
    while (wake_ends[0] >= 0 && read(wake_ends[0], drained, sizeof drained) > 0) {
    }
    return pending;
}

int terminal_event_fd()
{
    return wake_ends[0];
}

void wake_terminal_watchers()
{
    int saved_errno = errno;
    if (wake_ends[1] >= 0) {
        ssize_t ignored = write(wake_ends[1], "", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

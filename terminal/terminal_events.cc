#include "terminal_events.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "signal_handler.h"

namespace {

volatile sig_atomic_t event_pending = 0;
volatile sig_atomic_t redraw_pending = 0;

// SIGQUIT's action outside the screen (the fatal-signal handler), put back at its end.
struct sigaction quit_outside_screen = {};
bool quit_taken = false;

// The watched pipe: the handlers write a byte to it, take_terminal_event empties it.
// Both ends never block: a full pipe already says what another byte would.
int wake_ends[2] = {-1, -1};

void on_terminal_event(int)
{
    event_pending = 1;
    wake_terminal_watchers();
}

// SIGQUIT from the terminal (the kernel sends it) is the redraw key; from anyone else it
// keeps the meaning it has outside the screen.
void on_quit(int signal_number, siginfo_t *info, void *context)
{
    if (info && info->si_code == SI_KERNEL) {
        redraw_pending = 1;
        wake_terminal_watchers();
        return;
    }
    const struct sigaction &outside = quit_outside_screen;
    if (outside.sa_flags & SA_SIGINFO) {
        outside.sa_sigaction(signal_number, info, context);
    } else if (outside.sa_handler == SIG_DFL) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    } else if (outside.sa_handler != SIG_IGN) {
        outside.sa_handler(signal_number);
    }
}

int install_flag_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal_number, &action, nullptr);
}

}  // namespace

int watch_terminal_events()
{
    if (wake_ends[0] < 0 && pipe2(wake_ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    for (int signal_number : {SIGWINCH, SIGCONT}) {
        if (install_flag_handler(signal_number, on_terminal_event) != 0)
            return -1;
    }
    if (!quit_taken) {
        if (sigaction(SIGQUIT, nullptr, &quit_outside_screen) != 0)
            return -1;
        quit_taken = true;
    }
    struct sigaction action = {};
    action.sa_sigaction = on_quit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO | (quit_outside_screen.sa_flags & SA_ONSTACK);
    return sigaction(SIGQUIT, &action, nullptr);
}

void stop_watching_terminal_events()
{
    install_signal_handler(SIGWINCH, nullptr);
    install_signal_handler(SIGCONT, nullptr);
    if (quit_taken) {
        sigaction(SIGQUIT, &quit_outside_screen, nullptr);
        quit_taken = false;
    }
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

bool take_redraw_request()
{
    bool pending = redraw_pending != 0;
    redraw_pending = 0;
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

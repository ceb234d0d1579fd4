#include "terminal_events.h"

#include <csignal>
#include <initializer_list>

#include "signal_handler.h"

namespace {

volatile sig_atomic_t event_pending = 0;

void on_terminal_event(int)
{
    event_pending = 1;
}

}  // namespace

int watch_terminal_events()
{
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
    return pending;
}

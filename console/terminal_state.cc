#include "terminal_state.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// While a process of the terminal's session is not in its foreground group, changing
// the terminal raises SIGTTOU, which would stop the console. Held back, the change is
// simply allowed.
class sigttou_held {
public:
    sigttou_held()
    {
        sigset_t hold;
        sigemptyset(&hold);
        sigaddset(&hold, SIGTTOU);
        sigprocmask(SIG_BLOCK, &hold, &previous_);
    }
    ~sigttou_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    sigttou_held(const sigttou_held &) = delete;
    sigttou_held &operator=(const sigttou_held &) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void save_terminal_state(terminal_state *state)
{
    state->terminal_fd = -1;
    state->settings_saved = false;
    state->foreground_group = -1;
    for (int fd = 0; fd < 3; ++fd) {
        state->descriptor_flags[fd] = fcntl(fd, F_GETFL);
        if (state->terminal_fd < 0 && tcgetattr(fd, &state->settings) == 0) {
            state->terminal_fd = fd;
            state->settings_saved = true;
        }
    }
    // Only a terminal whose foreground is our own group is ours to lend.
    if (state->terminal_fd >= 0 && tcgetpgrp(state->terminal_fd) == getpgrp())
        state->foreground_group = getpgrp();
}

int hand_terminal_to(const terminal_state &state, pid_t group)
{
    if (state.foreground_group < 0)
        return 0;
    sigttou_held held;
    return tcsetpgrp(state.terminal_fd, group) == 0;
}

void restore_terminal_state(const terminal_state &state)
{
    sigttou_held held;
    if (state.foreground_group >= 0)
        tcsetpgrp(state.terminal_fd, state.foreground_group);
    // At once, not after draining: output a child left stopped (Ctrl-S) must not hold
    // the console here.
    if (state.settings_saved)
        tcsetattr(state.terminal_fd, TCSANOW, &state.settings);
    for (int fd = 0; fd < 3; ++fd) {
        if (state.descriptor_flags[fd] >= 0)
            fcntl(fd, F_SETFL, state.descriptor_flags[fd]);
    }
}

// The terminal the console lends to the maintenance shell: its settings, the standard
// descriptors' flags and its foreground process group, saved before and put back after.
#pragma once

#include <sys/types.h>
#include <termios.h>

struct terminal_state {
    int terminal_fd;           // the first standard descriptor that is a terminal, or -1
    bool settings_saved;       // settings holds what tcgetattr returned
    struct termios settings;
    int descriptor_flags[3];   // F_GETFL of descriptors 0, 1 and 2; -1 when unreadable
    pid_t foreground_group;    // our process group when it owned the terminal, else -1
};

// Records the current state; what cannot be read is left out of the later restore.
void save_terminal_state(terminal_state *state);

// Makes group the terminal's foreground group, when the terminal was ours. A process
// outside the foreground may call it: SIGTTOU is held back meanwhile. 1 done, 0 not.
int hand_terminal_to(const terminal_state &state, pid_t group);

// Takes the terminal back for the saved foreground group, then puts back the settings
// and the descriptor flags, whatever a child left behind.
void restore_terminal_state(const terminal_state &state);

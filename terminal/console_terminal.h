// The console's terminal: one object, made once at start, that owns the descriptors, the
// state the terminal was found in, whether the full screen holds it, and the size the
// screen was laid out for. Whoever hands the terminal away or gives it up (the shell
// launcher, line mode at its end, the fatal-signal handlers) puts back this one state.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <termios.h>

#include "terminal_size.h"

struct console_terminal {
    int input_fd;              // where typed input and the size answer arrive
    int output_fd;             // where the screen and the size question go
    // The state found at start; written once, before any signal handler may read it.
    int terminal_fd;           // the first standard descriptor that is a terminal, or -1
    bool settings_saved;       // settings holds what tcgetattr returned
    struct termios settings;
    int descriptor_flags[3];   // F_GETFL of descriptors 0, 1 and 2; -1 when unreadable
    pid_t foreground_group;    // our process group when it owned the terminal, else -1
    // Set while the full screen holds the terminal, so that a fatal signal also resets
    // the display modes the screen library switched on (alternate screen, hidden cursor).
    volatile sig_atomic_t full_screen;
    // The size the full screen is laid out for, so that its windows can tell a new size
    // from a mere repaint.
    terminal_size laid_out;
    // A serial line, or a line that reported no size at start: it never hears of a new
    // size, which only asking the terminal itself tells.
    bool size_by_asking;
    // Set while the maintenance shell holds the terminal: the console waits for it then,
    // and neither a stop's deadline nor a fatal signal touches the terminal.
    volatile sig_atomic_t lent;
    // The full screen's output once a stop came: standard output points at null_fd, and
    // the real terminal stays reachable on screen_output_fd for the last reset.
    int null_fd;
    int screen_output_fd;
    volatile sig_atomic_t output_given_up;
    // Until when (monotonic milliseconds) a late answer to the size question may come.
    int64_t late_answer_until;
};

// Takes the standard descriptors as the console's terminal and records their state as it
// is now; what cannot be read is left out of every later restore.
void open_console_terminal(console_terminal *terminal);

// Puts back the terminal as it was found: the foreground group (when the terminal was
// ours), then the settings and the descriptor flags, whatever the screen library left
// behind, and lets its output flow again; only while the terminal is the console's (its
// group in front): a terminal another program holds is never changed. Safe in a signal
// handler: only tcgetpgrp, tcsetpgrp, tcsetattr, tcflow, fcntl and sigprocmask.
void restore_terminal(const console_terminal &terminal);

// Whether the terminal on fd is gone: its other end closed it, or it was hung up. Such a
// terminal answers EIO where another file answers "not a terminal".
bool terminal_hung_up(int fd);

// Whether the console's process group is the terminal's foreground group now (or the
// terminal is not the console's controlling terminal, so no other group can be).
bool terminal_is_in_front(const console_terminal &terminal);

// Waits, stopped by SIGTTOU as job control expects, while the console runs in the
// background of its terminal; once in front, the terminal's state is saved anew, as the
// shell that brought it there left it. false when stop_requested came first (or the
// console found no terminal). Called before the console changes the terminal in any way.
bool wait_until_in_front(console_terminal &terminal, const volatile sig_atomic_t &stop);

// Lending the terminal to a child: called in the child, this makes group the terminal's
// foreground, when the terminal was ours. A process outside the foreground may call it:
// SIGTTOU is held back meanwhile. 1 done, 0 not.
int lend_terminal(const console_terminal &terminal, pid_t group);

// Also called in the child: makes descriptors 0, 1 and 2 the terminal, whatever they
// were in the console (a unit may send its standard error to the journal), so that a
// shell started next prompts, reports its errors and runs its jobs there. Nothing
// changes when the console found no terminal.
void give_standard_descriptors_the_terminal(const console_terminal &terminal);

// Waits until the child the terminal was lent to has ended, then takes the terminal
// back as it was lent, its output flowing (a shell may leave it suspended). A child that
// job control stops meanwhile gets the terminal back and is continued.
void take_terminal_back(console_terminal &terminal, pid_t child);

// The full screen takes the terminal and gives it up; only the flag, the screen library
// switches the modes. Entering keeps a second descriptor of the output for the reset
// after a stop (finish_display_after_stop).
void enter_full_screen(console_terminal &terminal);
void leave_full_screen(console_terminal &terminal);

// On a stop: standard output points at /dev/null from now on, so a write blocked on a
// slow or held line returns and what is left of the frame goes nowhere, and what the line
// has not taken yet is dropped. Safe in a signal handler; once.
void give_up_screen_output(console_terminal &terminal);

// After the screen library ended on a stop: what the line has not taken yet is dropped,
// and the short display reset is all that is left to send, on the kept descriptor.
void finish_display_after_stop(console_terminal &terminal);

// When the full screen holds the terminal: leaves the alternate screen, resets the
// scroll region, attributes and keypad mode and shows the cursor, unless the terminal
// takes no output now. For the fatal-signal handlers, which cannot let the screen
// library do it.
void reset_display(const console_terminal &terminal);

// Notes the size the full screen is about to be laid out for.
void note_laid_out_size(console_terminal &terminal, terminal_size size);

// Whether the terminal now reports another size than the noted one (or none).
bool laid_out_size_stale(const console_terminal &terminal);

// The screen library takes Ctrl-L for itself and only repaints what it holds. Under the
// full screen the terminal turns that key into SIGQUIT instead (its quit character, unused
// there), which the screen's event handler hears as the operator's redraw key. Only when
// the console leads the terminal's foreground group (as under its unit), so that the
// signal reaches no one else; otherwise Ctrl-L stays the screen library's repaint.
// Called after the screen library set its modes; its own reset puts the found settings
// back.
void bind_redraw_key(const console_terminal &terminal);

// On a line whose size is known only by asking (size_by_asking), asks the terminal again
// and sets what it says on the line; elsewhere the line knows its size already. Keys
// that arrived meanwhile are in kept, for the reader they belong to. A terminal may
// answer late, or twice: for a few seconds after each question such an answer is looked
// for (take_late_size_answer).
void ask_size_again(console_terminal &terminal, typed_ahead *kept);

// Before the screen library reads the terminal: while a late answer to the size
// question may still come, reads what has arrived, drops any answer in it and puts the
// rest back into the terminal's input for the library (see give_keys_back). Nothing to
// do otherwise.
void take_late_size_answer(console_terminal &terminal);

// Puts keys the console read on the screen library's behalf back into the terminal's
// input, in order, as if typed again (TIOCSTI; a kernel that refuses it loses them).
void give_keys_back(const console_terminal &terminal, const typed_ahead &kept);

// Notes that the terminal was asked for its size now, so that a late or second answer
// is looked for.
void note_size_question(console_terminal &terminal);

// One run of the screen library on the console's terminal, from its start to its end,
// and every step between that hands the terminal away or takes it back: suspending for
// a child, resuming after it, and answering a new size or a return from a stop. Each
// step goes through the terminal object, so the full-screen mark and the terminal event
// handlers are always set again in the one order, whichever window asks.
#pragma once

#include <csignal>

#include "console_terminal.h"
#include "newt_library.h"

// What the program gives the screen: its stop request and its shell launcher. The screen
// knows nothing else of the program around it, so its entry point stays narrow.
struct screen_host {
    const volatile sig_atomic_t *stop_requested;
    // 0 when the shell started, else the errno value that says why not.
    int (*run_maintenance_shell)(console_terminal &terminal);
};

// Ends the screen library (newtFinished) when it leaves scope, once started.
struct screen_session {
    console_terminal &terminal;
    const screen_host &host;
    bool started = false;

    screen_session(console_terminal &terminal_in, const screen_host &host_in) : terminal(terminal_in), host(host_in) {}
    screen_session(const screen_session &) = delete;
    screen_session &operator=(const screen_session &) = delete;
    ~screen_session();
};

// Starts the screen library and marks the terminal as the full screen's; false when the
// library could not start, and then there is nothing to end.
bool start_screen(screen_session &session);

// Gives the terminal back in its own modes, for a child (the maintenance shell).
void suspend_screen(screen_session &session);

// Takes the terminal back after suspend_screen: the screen library sets its modes again,
// our event handlers replace its own, the cursor is hidden and every cell is repainted.
void resume_screen(screen_session &session);

// Suspends and resumes at once: after a stop, the shell that continued the console may
// have left the terminal in its own modes (line editing, echo) and its own text on the
// screen.
void reclaim_terminal(screen_session &session);

// Answers a pending terminal event (none pending: nothing to do). true when the window
// stays, after reclaim_terminal; false when the terminal's size is no longer the one the
// screen was laid out for and the window should close.
bool answer_terminal_event(screen_session &session);

// Makes form's runs end as soon as a terminal event (or a stop request) arrives, not
// only when its timer ends them: every window's form watches for them.
void watch_for_terminal_events(newtComponent form);

// The one-second wait of a window's pass, as its form's timer would make it, except that
// the form runs only once a key arrives: a run of the form draws it whole and walks the
// whole screen, which an idle second does not need. The form gets the keys for the rest
// of the second; exit says how the wait ended, as the form's run would. A terminal event
// (a stop, a new size, a return from a stop) ends it early, reported as the timer, so
// the pass answers it at once.
void wait_for_next_pass(newtComponent form, newtExitStruct *exit);

// Whether the program asked the screen to stop.
bool stop_was_requested(const screen_session &session);

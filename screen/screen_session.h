// One run of the screen library on the console's terminal, from its start to its end,
// and the one way every window answers what happens meanwhile: next_screen_event. The
// status window, the text pages, the log viewer and the shell's question and message all
// call it after every run of their form, so a stop, a new size, a return from a stop and
// the redraw key mean the same in each of them, and a new window cannot forget one.
#pragma once

#include <csignal>

#include "console_terminal.h"
#include "newt_library.h"
#include "paced_repaint.h"

// What the program gives the screen: its stop request and its shell launcher. The screen
// knows nothing else of the program around it, so its entry point stays narrow.
struct screen_host {
    const volatile sig_atomic_t *stop_requested;
    // 0 when the shell started, else the errno value that says why not.
    int (*run_maintenance_shell)(console_terminal &terminal);
};

// Ends the screen library (newtFinished) when it leaves scope, once started; after a
// stop, only the short display reset reaches the terminal.
struct screen_session {
    console_terminal &terminal;
    const screen_host &host;
    bool started = false;
    bool suspended = false;
    // The full repaints of this run, paced to the line.
    paced_repaint repaint = {};

    screen_session(console_terminal &terminal_in, const screen_host &host_in) : terminal(terminal_in), host(host_in) {}
    screen_session(const screen_session &) = delete;
    screen_session &operator=(const screen_session &) = delete;
    ~screen_session();
};

// How a window answers what happened since it last looked.
enum class screen_event {
    none,      // nothing: go on
    repaint,   // every cell is painted again (a return from a stop at once; after the
               // redraw key or a resize that ended at the laid-out size, slice by slice
               // while the window goes on reading keys)
    relayout,  // the terminal has another size: the window closes, the screen is laid out
               // anew and the window that was open opens again
    stop,      // a stop was requested: the window closes at once
};

// The one answer of every window, called after each run of its form (and before its
// first). The redraw key asks a terminal whose size is known only by asking for it again
// first, so that a new size there is laid out too.
screen_event next_screen_event(screen_session &session);

// How a window ended, for the window under it.
enum class window_end { closed, relayout, stop, failed };

// Gives the terminal to the screen library: starts it, or resumes it after
// take_terminal_from_screen, once the console is in front of its terminal (a console in
// the background waits, stopped, as job control expects). The library's own size
// handler is replaced by the console's, Ctrl-L is made the redraw key, the cursor hidden
// and every cell painted. false when the library could not start, or a stop came first.
bool give_terminal_to_screen(screen_session &session);

// Takes the terminal from the screen library in the modes it found, for a child (the
// maintenance shell) or for line mode.
void take_terminal_from_screen(screen_session &session);

// Makes form's runs end as soon as an event (or a stop request) arrives, not only when
// its timer ends them: every window's form watches for them.
void watch_for_screen_events(newtComponent form);

// The one-second wait of a window's pass, as its form's timer would make it, except that
// the form runs only once a key arrives: a run of the form draws it whole and walks the
// whole screen, which an idle second does not need. The form gets the keys for the rest
// of the second; exit says how the wait ended, as the form's run would. An event ends it
// early, reported as the timer, so the window answers it at once. The slices of the
// screen's full repaint go out during the wait, whichever window is open, as they fall
// due.
void wait_for_next_pass(screen_session &session, newtComponent form, newtExitStruct *exit);

// One run of a window's form: the first draws it at once, as it looks while it runs
// (its current item shown as the active selection) from its first frame; every later one
// is wait_for_next_pass. *drawn says which, and is set by the first.
void run_window_form(screen_session &session, newtComponent form, bool *drawn, newtExitStruct *exit);

// The loop of a window over the status window: runs form (the first run draws it) and
// lets answer look at what each run returned (a hot key, a button, the timer); answer
// returns true with *end set when the window ends so. Every other run goes on to
// next_screen_event, whose stop and relayout end the window too, and a failed form ends
// it as failed.
template <typename Answer>
window_end run_window(screen_session &session, newtComponent form, Answer &&answer)
{
    bool drawn = false;
    while (true) {
        newtExitStruct exit{};
        run_window_form(session, form, &drawn, &exit);
        if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR)
            return window_end::failed;
        window_end end = window_end::closed;
        if (answer(exit, &end))
            return end;
        screen_event event = next_screen_event(session);
        if (event == screen_event::stop)
            return window_end::stop;
        if (event == screen_event::relayout)
            return window_end::relayout;
    }
}

// Whether the program asked the screen to stop.
bool stop_was_requested(const screen_session &session);

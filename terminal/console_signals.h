// Every signal the console answers, in one table (console_signals.cc), installed by one
// call per mode, and the one source of the events they carry: a stop request, a new
// terminal size, a return from a stop, the operator's redraw key. Each handler only sets
// a flag, makes the event descriptor readable and, for the few that must act at once,
// restores the terminal and ends the process; everything else happens in the windows,
// which all take their events through one function (screen/screen_session.h).
#pragma once

#include <csignal>

#include "console_terminal.h"

// Set to 1 by SIGINT, SIGTERM and SIGHUP, never reset; every loop of the console polls it.
extern volatile sig_atomic_t stop_requested;

// What the signals are installed for; each row of the table names the modes it serves,
// and a signal no row serves in a mode gets its default action there.
enum signal_mode : unsigned {
    // Line mode to a pipe or a file, and --once: only the stop request. Such a console
    // never changes a terminal, so a fatal signal just ends it.
    signal_mode_unattended = 1u << 0,
    // Line mode that talks to a person, and the full screen while its library is not
    // running: the stop request, and fatal signals that put the terminal back first.
    signal_mode_line_on_terminal = 1u << 1,
    // While the screen library runs: also a new size, a return from a stop and the
    // redraw key as events.
    signal_mode_full_screen = 1u << 2,
    // The maintenance shell's side of the fork, before it starts the program: every
    // signal of the table back to its default action.
    signal_mode_shell_child = 1u << 3,
};

// The events a window answers, as bits.
enum console_event : unsigned {
    console_event_stop = 1u << 0,      // a stop was requested (never cleared)
    console_event_resize = 1u << 1,    // the terminal may have a new size
    console_event_continue = 1u << 2,  // the console was stopped and continued
    console_event_redraw = 1u << 3,    // the operator pressed the redraw key
};

// Made once at start, before any signal is installed: the stop's deadline timer, and the
// terminal the handlers restore, which must outlive every handler. The event descriptor,
// the fatal handlers' alternate stack and /dev/null for output given up on a stop come
// with the first mode on a terminal. 0, or -1 with errno set (nothing is installed then).
int prepare_console_signals(console_terminal &terminal);

// Installs every row of the table for mode; a signal no row serves there gets back the
// action the console found (the default, in the shell's child). 0, or -1 with errno set
// when a stop signal could not be installed; a fatal row that cannot be (a debugger or
// checker may keep the signal) just leaves that signal's action as it is.
int install_console_signals(signal_mode mode);

// The events that arrived since the last call, cleared (the stop bit stays as long as
// the request does), with the event descriptor emptied.
unsigned take_console_events();

// The descriptor that becomes readable with every event; the windows' forms and waits
// watch it. -1 before prepare_console_signals.
int console_event_fd();

// Arms the stop's deadline again (after the maintenance shell gave the terminal back):
// from a stop on, the console has a second to end before the deadline restores the
// terminal and ends it with status 0, whatever its output does.
void rearm_stop_deadline();

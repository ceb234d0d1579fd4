// Events of the terminal under a running screen: a new size (SIGWINCH) or a return from
// a stop (SIGCONT), after which what the terminal shows can no longer be trusted, and
// the operator's redraw key (Ctrl-L, SIGQUIT: see bind_redraw_key). The handlers only set
// a flag, which the screen's windows look at whenever their one-second form timer ends a
// run.
#pragma once

// Installs (again) the handlers, replacing the screen library's own; 0, or -1 with
// errno set.
int watch_terminal_events();

// Gives SIGWINCH and SIGCONT their default actions back, so that line mode after the
// screen is not woken by them, and SIGQUIT the action it had before.
void stop_watching_terminal_events();

// Clears the flag; whether an event had arrived.
bool take_terminal_event();

// Clears the flag; whether the operator pressed the redraw key.
bool take_redraw_request();

// Events of the terminal under a running screen: a new size (SIGWINCH) or a return from
// a stop (SIGCONT), after which what the terminal shows can no longer be trusted. The
// handlers only set a flag, which the screen's windows look at whenever their one-second
// form timer ends a run.
#pragma once

// Installs (again) the two handlers, replacing the screen library's own; 0, or -1 with
// errno set.
int watch_terminal_events();

// Gives both signals their default actions back, so that line mode after the screen is
// not woken by them.
void stop_watching_terminal_events();

// Clears the flag; whether an event had arrived.
bool take_terminal_event();

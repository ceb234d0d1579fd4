// Events of the terminal under a running screen: a new size (SIGWINCH) or a return from
// a stop (SIGCONT), after which what the terminal shows can no longer be trusted, and
// the operator's redraw key (Ctrl-L, SIGQUIT: see bind_redraw_key). The handlers set a
// flag and make a descriptor readable that every window's form watches, so that a
// window answers an event at once, not only when its one-second timer ends a run of the
// form.
#pragma once

// Installs (again) the handlers, replacing the screen library's own, and makes the
// watched descriptor on the first call; 0, or -1 with errno set.
int watch_terminal_events();

// Gives SIGWINCH and SIGCONT their default actions back, so that line mode after the
// screen is not woken by them, and SIGQUIT the action it had before.
void stop_watching_terminal_events();

// Clears the flag and empties the watched descriptor; whether an event had arrived.
bool take_terminal_event();

// Clears the flag; whether the operator pressed the redraw key.
bool take_redraw_request();

// The descriptor the windows' forms watch (newtFormWatchFd); -1 before the first
// watch_terminal_events.
int terminal_event_fd();

// Makes the watched descriptor readable without an event, so that the windows look at
// the stop request at once. Safe in a signal handler.
void wake_terminal_watchers();

// A stop must end the console even when its output is stuck: a serial line held by flow
// control, a remote console that stopped reading, a pipe no one reads. A write blocked
// there would hold the way out for good (the screen library retries a write until it
// has gone). So from a stop on, standard output and standard error are watched: one
// that took nothing for a quarter of a second (no room, and its queue unchanged) is
// pointed at /dev/null, so the blocked write and every later one complete at once, and
// what they carry is lost, as it would be on that line anyway. A slow line that keeps
// taking bytes keeps its output.
#pragma once

// The signal of the deadline's timer, which the fatal-signal handlers leave alone.
int output_deadline_signal();

// Made once at start, before any stop signal can arrive; 0, or -1 with errno set (then
// a stop waits for the output as before).
int prepare_output_deadline();

// Starts the watch (its first look a quarter of a second from now), once; later calls
// change nothing. Safe in a signal handler.
void start_output_deadline();

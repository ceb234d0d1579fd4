// Typed lines from the console's terminal, read with read(2) into our own buffer: one
// line typed is one line returned, whatever its length, and no wait ever spins.
#pragma once

#include <cstddef>

// What one call found.
enum line_result : int {
    line_none = 0,      // nothing complete yet: time-out, interruption, or a line still being typed
    line_ready = 1,     // a line ended with Enter (or with Ctrl-D after some text)
    line_end = 2,       // Ctrl-D on an empty line: end of input, while the terminal stays
    line_hang_up = 3,   // the terminal is gone: the other end closed it or it was hung up
};

struct typed_input {
    int fd;
    // The line so far, NUL-terminated; longer lines keep their first capacity - 1 bytes.
    char line[32];
    size_t length;
    size_t capacity;
    bool cut;        // a byte other than white space was dropped from the line's end
    bool handed_out; // the line was returned; the next call starts a new one
    // Bytes read beyond the end of the line (a terminal outside canonical mode).
    char input[256];
    size_t input_start;
    size_t input_end;
};

// Starts an empty reader on fd that keeps at most capacity - 1 bytes of a line
// (capacity up to sizeof line).
void start_typed_input(typed_input *reader, int fd, size_t capacity);

// Waits up to timeout_ms (-1: without limit) for input, reads what has arrived, and says
// whether a line is complete in reader->line. A signal ends the wait with line_none. A
// terminal's late answer to the size question is no part of a line: it is dropped.
line_result read_typed_line(typed_input *reader, int timeout_ms);

// Drops everything typed so far, in our buffer and in the terminal's input queue, and
// starts again with another capacity: what follows must have been typed after this.
void discard_typed_input(typed_input *reader, size_t capacity);

// Hands bytes read on the reader's behalf (keys typed while the terminal was asked for
// its size) back to it, ahead of what the terminal holds; what does not fit is dropped.
void give_back_typed_input(typed_input *reader, const char *bytes, size_t length);

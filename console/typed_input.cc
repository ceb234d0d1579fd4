#include "typed_input.h"

#include "stop_signal.h"
#include "console_terminal.h"
#include "terminal_size.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

void clear_line(typed_input *reader)
{
    reader->line[0] = '\0';
    reader->length = 0;
    reader->cut = false;
    reader->handed_out = false;
}

// Moves buffered bytes into the line up to and including a line feed; true when one ended.
bool take_buffered_bytes(typed_input *reader)
{
    while (reader->input_start < reader->input_end) {
        char byte = reader->input[reader->input_start++];
        if (byte == '\n')
            return true;
        if (reader->length + 1 < reader->capacity) {
            reader->line[reader->length++] = byte;
            reader->line[reader->length] = '\0';
        } else if (!isspace(static_cast<unsigned char>(byte))) {
            reader->cut = true;
        }
    }
    return false;
}

// A read of 0 bytes is Ctrl-D on a live terminal, and also all that a terminal returns
// once its other end has closed; the terminal itself tells the two apart.
bool terminal_gone(int fd)
{
    struct pollfd terminal = {fd, POLLIN, 0};
    if (poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return terminal_hung_up(fd);
}

// Serves a line already buffered before waiting for more, then reads what has arrived: a
// whole canonical line (at most 4096 bytes) in one call, but never more, so that a flood
// of input cannot keep the summary from being refreshed.
line_result read_into_line(typed_input *reader, int timeout_ms)
{
    constexpr int most_reads = 16;
    for (int reads = 0;; ++reads) {
        if (take_buffered_bytes(reader))
            return line_ready;
        if (reads == most_reads)
            return line_none;
        struct pollfd terminal = {reader->fd, POLLIN, 0};
        if (poll_unless_stopped(&terminal, 1, reads == 0 ? timeout_ms : 0) <= 0)
            return line_none;
        if (terminal.revents & (POLLHUP | POLLERR | POLLNVAL))
            return line_hang_up;
        if (!(terminal.revents & POLLIN))
            return line_none;
        ssize_t count = read(reader->fd, reader->input, sizeof reader->input);
        if (count < 0)
            return errno == EINTR || errno == EAGAIN ? line_none : line_hang_up;
        if (count == 0) {
            if (terminal_gone(reader->fd))
                return line_hang_up;
            // Ctrl-D after some text ends that text as a line, like Enter without its line feed.
            return reader->length > 0 || reader->cut ? line_ready : line_end;
        }
        reader->input_start = 0;
        reader->input_end = static_cast<size_t>(count);
    }
}

// The terminal's answer arrives in canonical mode as part of the line being typed.
void drop_size_answers(typed_input *reader)
{
    terminal_size ignored = {};
    take_cursor_reports(reader->line, &reader->length, &ignored);
    reader->line[reader->length] = '\0';
}

}  // namespace

void start_typed_input(typed_input *reader, int fd, size_t capacity)
{
    reader->fd = fd;
    reader->capacity = std::min(capacity, sizeof reader->line);
    reader->input_start = reader->input_end = 0;
    clear_line(reader);
}

line_result read_typed_line(typed_input *reader, int timeout_ms)
{
    if (reader->handed_out)
        clear_line(reader);
    line_result result = read_into_line(reader, timeout_ms);
    if (result == line_ready)
        drop_size_answers(reader);
    reader->handed_out = result == line_ready || result == line_end;
    return result;
}

void give_back_typed_input(typed_input *reader, const char *bytes, size_t length)
{
    // What is still buffered came later than these bytes: it moves behind them.
    char later[sizeof reader->input];
    size_t later_length = reader->input_end - reader->input_start;
    memcpy(later, reader->input + reader->input_start, later_length);
    size_t taken = std::min(length, sizeof reader->input - later_length);
    memcpy(reader->input, bytes, taken);
    memcpy(reader->input + taken, later, later_length);
    reader->input_start = 0;
    reader->input_end = taken + later_length;
}

void discard_typed_input(typed_input *reader, size_t capacity)
{
    tcflush(reader->fd, TCIFLUSH);
    start_typed_input(reader, reader->fd, capacity);
}

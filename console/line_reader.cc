#include "line_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

void clear_line(line_reader *reader)
{
    reader->line[0] = '\0';
    reader->length = 0;
    reader->cut = false;
    reader->handed_out = false;
}

// Moves buffered bytes into the line up to and including a line feed; true when one ended.
bool take_buffered_bytes(line_reader *reader)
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

// A read of 0 bytes is Ctrl-D on a live terminal, but also all a terminal whose other end
// has closed still returns: only the first may be served again.
bool terminal_gone(int fd)
{
    struct pollfd terminal = {fd, POLLIN, 0};
    if (poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    struct termios settings;
    return tcgetattr(fd, &settings) != 0 && errno == EIO;
}

}  // namespace

void start_line_reader(line_reader *reader, int fd, size_t capacity)
{
    reader->fd = fd;
    reader->capacity = std::min(capacity, sizeof reader->line);
    reader->input_start = reader->input_end = 0;
    clear_line(reader);
}

line_result read_typed_line(line_reader *reader, int timeout_ms)
{
    if (reader->handed_out)
        clear_line(reader);
    line_result result = line_none;
    // Serve a line already buffered before waiting for more. Then read what has arrived,
    // a canonical line (at most 4096 bytes) in one call, but never more: a flood of input
    // must not keep the summary from being refreshed.
    for (int reads = 0; reads <= 16 && result == line_none; ++reads) {
        if (take_buffered_bytes(reader)) {
            result = line_ready;
            break;
        }
        if (reads == 16)
            break;
        struct pollfd terminal = {reader->fd, POLLIN, 0};
        if (poll(&terminal, 1, reads == 0 ? timeout_ms : 0) <= 0)
            break;
        if (terminal.revents & (POLLHUP | POLLERR | POLLNVAL))
            return line_hang_up;
        if (!(terminal.revents & POLLIN))
            break;
        ssize_t count = read(reader->fd, reader->input, sizeof reader->input);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                break;
            return line_hang_up;
        }
        if (count == 0) {
            if (terminal_gone(reader->fd))
                return line_hang_up;
            // Ctrl-D after some text ends that text as a line, like Enter without its line feed.
            result = reader->length > 0 || reader->cut ? line_ready : line_end;
            break;
        }
        reader->input_start = 0;
        reader->input_end = static_cast<size_t>(count);
    }
    reader->handed_out = result != line_none;
    return result;
}

void discard_typed_input(line_reader *reader, size_t capacity)
{
    tcflush(reader->fd, TCIFLUSH);
    start_line_reader(reader, reader->fd, capacity);
}

#include "terminal_size.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int answer_wait_milliseconds = 500;

// Saves the cursor, parks it as far right and down as the terminal allows, asks where
// it is, and puts it back.
constexpr char size_request[] = "\0337\033[999;999H\033[6n\0338";

bool same_terminal_on_input_and_output(int input_fd, int output_fd)
{
    struct stat input = {};
    struct stat output = {};
    return isatty(input_fd) && isatty(output_fd) && fstat(input_fd, &input) == 0 && fstat(output_fd, &output) == 0 &&
           input.st_rdev == output.st_rdev;
}

// A number of 1 to 1000 digits-only, else 0.
int side_value(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= largest_terminal_side ? value : 0;
}

bool write_all(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t count = write(fd, text, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

int64_t monotonic_milliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Asks the terminal with echo and line editing off, so the answer is neither shown nor
// held back for a line end; the settings are put back whatever happens.
bool ask_terminal(int input_fd, int output_fd, terminal_size *size)
{
    struct termios saved = {};
    if (tcgetattr(input_fd, &saved) != 0)
        return false;
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(input_fd, TCSANOW, &quiet) != 0)
        return false;

    bool answered = false;
    if (write_all(output_fd, size_request, sizeof size_request - 1)) {
        char answer[64];
        size_t length = 0;
        int64_t deadline = monotonic_milliseconds() + answer_wait_milliseconds;
        while (!answered && length < sizeof answer) {
            int64_t left = deadline - monotonic_milliseconds();
            if (left <= 0)
                break;
            struct pollfd ready = {input_fd, POLLIN, 0};
            int result = poll(&ready, 1, static_cast<int>(left));
            if (result < 0 && errno == EINTR)
                break;  // a stop request: the caller sees it next
            if (result <= 0)
                break;
            ssize_t count = read(input_fd, answer + length, sizeof answer - length);
            if (count <= 0)
                break;
            length += static_cast<size_t>(count);
            answered = parse_cursor_report(std::string_view(answer, length), size) != 0;
        }
    }
    tcsetattr(input_fd, TCSANOW, &saved);
    return answered;
}

}  // namespace

int read_terminal_size(int output_fd, terminal_size *size)
{
    struct winsize window = {};
    if (ioctl(output_fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return 0;
    size->columns = window.ws_col;
    size->lines = window.ws_row;
    return 1;
}

int parse_cursor_report(std::string_view text, terminal_size *size)
{
    for (size_t start = text.find("\033["); start != std::string_view::npos; start = text.find("\033[", start + 1)) {
        // Both cuts lie inside the text; substr's range check would tie the console to the
        // C++ runtime for nothing.
        std::string_view rest(text.data() + start + 2, text.size() - start - 2);
        size_t semicolon = rest.find(';');
        size_t end = rest.find('R');
        if (semicolon == std::string_view::npos || end == std::string_view::npos || end < semicolon)
            continue;
        int lines = side_value(rest.substr(0, semicolon));
        int columns = side_value(std::string_view(rest.data() + semicolon + 1, end - semicolon - 1));
        if (lines > 0 && columns > 0) {
            size->columns = columns;
            size->lines = lines;
            return 1;
        }
    }
    return 0;
}

terminal_size size_from_environment(const char *columns, const char *lines)
{
    int columns_value = columns ? side_value(columns) : 0;
    int lines_value = lines ? side_value(lines) : 0;
    return {columns_value ? columns_value : 80, lines_value ? lines_value : 24};
}

int settle_terminal_size(int input_fd, int output_fd)
{
    terminal_size size = {};
    if (read_terminal_size(output_fd, &size))
        return 1;
    // Only a terminal that both hears the question and answers on our input is asked.
    if (!same_terminal_on_input_and_output(input_fd, output_fd) || !ask_terminal(input_fd, output_fd, &size))
        size = size_from_environment(getenv("COLUMNS"), getenv("LINES"));
    struct winsize window = {};
    window.ws_col = static_cast<unsigned short>(size.columns);
    window.ws_row = static_cast<unsigned short>(size.lines);
    if (ioctl(output_fd, TIOCSWINSZ, &window) != 0)
        return 0;
    return read_terminal_size(output_fd, &size);
}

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


// A terminal that answers late still answers within this much once its answer began.
constexpr int rest_of_answer_milliseconds = 100;

void keep_typed_ahead(const char *bytes, size_t length, typed_ahead *kept)
{
    kept->length = 0;
    for (size_t i = 0; i < length && kept->length < sizeof kept->bytes; ++i)
        kept->bytes[kept->length++] = bytes[i];
}

// Asks the terminal with echo and line editing off, so the answer is neither shown nor
// held back for a line end; the settings are put back whatever happens. Reading stops at
// the answer: what follows it stays on the terminal for its reader, and what came before
// it (keys typed meanwhile) is handed back in kept.
bool ask_terminal(int input_fd, int output_fd, terminal_size *size, typed_ahead *kept)
{
    kept->length = 0;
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
    char arrived[sizeof kept->bytes + 32];
    size_t length = 0;
    if (write_all(output_fd, size_request, sizeof size_request - 1)) {
        int64_t deadline = monotonic_milliseconds() + answer_wait_milliseconds;
        bool given_more_time = false;
        while (length < sizeof arrived) {
            bool answer_begun = ends_in_part_of_a_report(std::string_view(arrived, length));
            if (answered && !answer_begun)
                break;
            int64_t left = deadline - monotonic_milliseconds();
            // An answer cut by the deadline gets its rest once, rather than being handed
            // on as keys.
            if (left <= 0 && answer_begun && !given_more_time) {
                given_more_time = true;
                deadline = monotonic_milliseconds() + rest_of_answer_milliseconds;
                left = rest_of_answer_milliseconds;
            }
            if (left <= 0)
                break;
            struct pollfd ready = {input_fd, POLLIN, 0};
            int result = poll(&ready, 1, static_cast<int>(left));
            if (result <= 0)
                break;  // the time is up, or a stop request: the caller sees it next
            // One byte at a time: whatever follows the answer is not ours to take.
            ssize_t count = read(input_fd, arrived + length, 1);
            if (count <= 0)
                break;
            length += static_cast<size_t>(count);
            answered = take_cursor_reports(arrived, &length, size) > 0 || answered;
        }
    }
    tcsetattr(input_fd, TCSANOW, &saved);
    keep_typed_ahead(arrived, length, kept);
    return answered;
}

bool set_line_size(int output_fd, terminal_size size)
{
    struct winsize window = {};
    window.ws_col = static_cast<unsigned short>(size.columns);
    window.ws_row = static_cast<unsigned short>(size.lines);
    return ioctl(output_fd, TIOCSWINSZ, &window) == 0;
}

}  // namespace

int64_t monotonic_milliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int read_terminal_size(int output_fd, terminal_size *size)
{
    struct winsize window = {};
    if (ioctl(output_fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return 0;
    size->columns = window.ws_col;
    size->lines = window.ws_row;
    return 1;
}

namespace {

// The digits of one side at text[*at], moved past; 0 unless 1 to 4 digits.
int side_at(std::string_view text, size_t *at)
{
    size_t start = *at;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9')
        ++*at;
    return side_value(std::string_view(text.data() + start, *at - start));
}

// The length of the plausible report that starts at text[start], else 0.
size_t report_length_at(std::string_view text, size_t start, terminal_size *size)
{
    if (start + 1 >= text.size() || text[start] != '\033' || text[start + 1] != '[')
        return 0;
    size_t at = start + 2;
    int lines = side_at(text, &at);
    if (at >= text.size() || text[at] != ';')
        return 0;
    ++at;
    int columns = side_at(text, &at);
    if (at >= text.size() || text[at] != 'R' || lines < 2 || columns < 2)
        return 0;
    size->columns = columns;
    size->lines = lines;
    return at + 1 - start;
}

}  // namespace

int take_cursor_reports(char *text, size_t *length, terminal_size *size)
{
    int taken = 0;
    size_t kept = 0;
    for (size_t at = 0; at < *length;) {
        size_t report = report_length_at(std::string_view(text, *length), at, size);
        if (report > 0) {
            at += report;
            ++taken;
            continue;
        }
        text[kept++] = text[at++];
    }
    *length = kept;
    return taken;
}

bool ends_in_part_of_a_report(std::string_view text)
{
    // ESC [ digits ; digits, cut anywhere before its R.
    size_t at = text.size();
    while (at > 0 && ((text[at - 1] >= '0' && text[at - 1] <= '9') || text[at - 1] == ';'))
        --at;
    if (at > 0 && text[at - 1] == '[')
        return at > 1 && text[at - 2] == '\033';
    return at == text.size() && at > 0 && text[at - 1] == '\033';
}

terminal_size size_from_environment(const char *columns, const char *lines)
{
    int columns_value = columns ? side_value(columns) : 0;
    int lines_value = lines ? side_value(lines) : 0;
    return {columns_value ? columns_value : 80, lines_value ? lines_value : 24};
}

int ask_terminal_size_again(int input_fd, int output_fd, typed_ahead *kept)
{
    kept->length = 0;
    terminal_size size = {};
    if (!same_terminal_on_input_and_output(input_fd, output_fd) || !ask_terminal(input_fd, output_fd, &size, kept))
        return 0;
    return set_line_size(output_fd, size);
}

int settle_terminal_size(int input_fd, int output_fd, typed_ahead *kept)
{
    kept->length = 0;
    terminal_size size = {};
    if (read_terminal_size(output_fd, &size))
        return 1;
    // Only a terminal that both hears the question and answers on our input is asked.
    if (!same_terminal_on_input_and_output(input_fd, output_fd) || !ask_terminal(input_fd, output_fd, &size, kept))
        size = size_from_environment(getenv("COLUMNS"), getenv("LINES"));
    if (!set_line_size(output_fd, size))
        return 0;
    return read_terminal_size(output_fd, &size);
}

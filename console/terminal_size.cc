/*
 * Finds, sets and compares the size of the terminal on standard output. A size the terminal line
 * already reports is used as it is; otherwise the terminal is asked where its cursor is, and
 * failing that the environment decides. The result is stored on the line so that later reads find
 * it. Separately, SIGWINCH and SIGCONT raise one flag that a take clears, and the size noted at
 * layout is compared with a fresh read to tell whether the layout still fits.
 */
#include "terminal_size.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int answer_wait_milliseconds = 500;

volatile sig_atomic_t event_pending = 0;
terminal_size laid_out = {};

void on_terminal_event(int)
{
    event_pending = 1;
}

// Saves the cursor, parks it as far right and down as the terminal allows, asks where
// it is, and puts it back.
constexpr char size_request[] = "\0337\033[999;999H\033[6n\0338";

bool same_terminal_on_input_and_output()
{
    struct stat input = {};
    struct stat output = {};
    // Equal device numbers mean that the answer to a question written to the output arrives on
    // this input.
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && fstat(STDIN_FILENO, &input) == 0 &&
           fstat(STDOUT_FILENO, &output) == 0 && input.st_rdev == output.st_rdev;
}

// A number of 1 to 1000 digits-only, else 0.
int side_value(std::string_view text)
{
    // At most four characters keep the sum within 9999, so it cannot overflow; leading zeros pass,
    // so 0080 gives 80.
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

bool write_all(const char *text, size_t length)
{
    while (length > 0) {
        ssize_t count = write(STDOUT_FILENO, text, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

// Asks the terminal with echo and line editing off, so the answer is neither shown nor
// held back for a line end; the settings are put back whatever happens.
bool ask_terminal(terminal_size *size)
{
    struct termios saved = {};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at 0 a read returns at once with whatever is there; the waiting is left to poll,
    // which keeps to the deadline.
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0)
        return false;

    bool answered = false;
    if (write_all(size_request, sizeof size_request - 1)) {
        char answer[64];
        size_t length = 0;
        // One deadline covers the whole answer: if the first bytes come after 200 ms, the next
        // poll gets at most 300.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_wait_milliseconds);
        while (!answered && length < sizeof answer) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
            int result = poll(&ready, 1, static_cast<int>(left.count()));
            if (result < 0 && errno == EINTR)
                break;  // a stop request: the caller sees it next
            if (result <= 0)
                break;
            ssize_t count = read(STDIN_FILENO, answer + length, sizeof answer - length);
            if (count <= 0)
                break;
            length += static_cast<size_t>(count);
            // The answer may come in pieces, so everything read so far is parsed again each time.
            answered = parse_cursor_report(std::string_view(answer, length), size) != 0;
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return answered;
}

}  // namespace

int read_terminal_size(terminal_size *size)
{
    struct winsize window = {};
    // A serial line can accept the call and still report 0 by 0; that counts as no size, and *size
    // stays untouched.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return 0;
    size->columns = window.ws_col;
    size->lines = window.ws_row;
    return 1;
}

int parse_cursor_report(std::string_view text, terminal_size *size)
{
    // A report names the line first: ESC[24;80R gives 24 lines and 80 columns. With an arrow key
    // typed ahead, ESC[A directly before it, the first try takes everything up to the semicolon as
    // the line number, fails on its length, and the search goes on at the next ESC[.
    for (size_t start = text.find("\033["); start != std::string_view::npos; start = text.find("\033[", start + 1)) {
        std::string_view rest = text.substr(start + 2);
        size_t semicolon = rest.find(';');
        size_t end = rest.find('R');
        if (semicolon == std::string_view::npos || end == std::string_view::npos || end < semicolon)
            continue;
        int lines = side_value(rest.substr(0, semicolon));
        int columns = side_value(rest.substr(semicolon + 1, end - semicolon - 1));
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
    // Each side falls back on its own: COLUMNS=132 with LINES unset gives 132 by 24.
    return {columns_value ? columns_value : 80, lines_value ? lines_value : 24};
}

int settle_terminal_size()
{
    terminal_size size = {};
    if (read_terminal_size(&size))
        return 1;
    // Only a terminal that both hears the question and answers on our input is asked.
    if (!same_terminal_on_input_and_output() || !ask_terminal(&size))
        size = size_from_environment(getenv("COLUMNS"), getenv("LINES"));
    struct winsize window = {};
    window.ws_col = static_cast<unsigned short>(size.columns);
    window.ws_row = static_cast<unsigned short>(size.lines);
    if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &window) != 0)
        return 0;
    return read_terminal_size(&size);
}

int watch_terminal_events()
{
    for (int signal_number : {SIGWINCH, SIGCONT}) {
        struct sigaction action = {};
        action.sa_handler = on_terminal_event;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal_number, &action, nullptr) != 0)
            return -1;
    }
    return 0;
}

bool take_terminal_event()
{
    bool pending = event_pending != 0;
    event_pending = 0;
    return pending;
}

void note_laid_out_size(terminal_size size)
{
    laid_out = size;
}

bool laid_out_size_stale()
{
    terminal_size now = {};
    // An unreadable size counts as stale, and so does any size before one was noted, since a
    // successful read never yields 0.
    return !read_terminal_size(&now) || now.columns != laid_out.columns || now.lines != laid_out.lines;
}

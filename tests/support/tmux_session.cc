#include "tmux_session.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "process_ending.h"

// The output is appended, so a caller's earlier text stays in front. The result is 127 when exec
// failed, and -1 when the pipe, fork or wait failed or a signal ended the program.
int run_program(const std::vector<std::string> &argv, std::string *output, bool quiet)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        close(ends[0]);
        close(ends[1]);
        std::vector<char *> arguments;
        for (const std::string &argument : argv)
            arguments.push_back(const_cast<char *>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        // Leaves without flushing the stdio buffers copied from the parent, which would print its
        // pending text twice.
        _exit(127);
    }
    // While the parent holds its own write end open, the loop below cannot see end of file.
    close(ends[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = read(ends[0], buffer, sizeof buffer)) != 0) {
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (output)
            output->append(buffer, static_cast<size_t>(count));
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

void apply_sgr(const std::string &parameters, screen_cell &pen)
{
    std::vector<int> codes;
    size_t position = 0;
    // Runs once more when position equals the size, so an empty list or a trailing semicolon
    // yields a 0, the reset: "1;" gives the codes 1 and 0.
    while (position <= parameters.size()) {
        size_t end = parameters.find(';', position);
        if (end == std::string::npos)
            end = parameters.size();
        std::string code = parameters.substr(position, end - position);
        codes.push_back(code.empty() ? 0 : std::stoi(code));
        position = end + 1;
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            pen.foreground = -1;
            pen.background = -1;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            pen.foreground = code;
        } else if (code == 39) {
            pen.foreground = -1;
        } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
            pen.background = code;
        } else if (code == 49) {
            pen.background = -1;
        } else if (code == 38 || code == 48) {
            // Skips the arguments of an extended colour so they are not taken for codes of their
            // own. In "38;5;196;41" i moves from 0 to 2, the loop steps on to 3, and 41 sets the
            // background.
            i += (i + 1 < codes.size() && codes[i + 1] == 5) ? 2 : 4;  // 256 or direct colour
        }
    }
}

}  // namespace

std::vector<screen_cell> parse_escaped_line(const std::string &line)
{
    std::vector<screen_cell> cells;
    screen_cell pen;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
            if (end == std::string::npos)
                break;
            if (line[end] == 'm')
                apply_sgr(line.substr(i + 2, end - i - 2), pen);
            i = end + 1;
            continue;
        }
        if (line[i] == '\033') {  // other escapes (character sets): skip the pair
            i += 2;
            continue;
        }
        // UTF-8 continuation bytes have the form 10xxxxxx and join the byte before them: C3 A9
        // becomes one cell of two bytes.
        size_t length = 1;
        while (i + length < line.size() && (static_cast<unsigned char>(line[i + length]) & 0xc0) == 0x80)
            ++length;
        screen_cell cell = pen;
        cell.text = line.substr(i, length);
        cells.push_back(cell);
        i += length;
    }
    return cells;
}

tmux_session::tmux_session(const std::string &directory, int columns, int lines)
    : socket_(directory + "/tmux.sock"), columns_(columns), lines_(lines)
{
}

tmux_session::~tmux_session()
{
    if (!started_)
        return;
    // The pane's program leads a session of its own; everything in it ends before the
    // terminal goes. Left to the hang-up instead, a program would be ending on its own
    // while its session's leader dies, which sends its group SIGCONT: enough to lose the
    // stop a leak checker waits for, and the program spins on.
    end_session(pane_pid_);
    // Without a session left, the server may be on its way out already.
    run_program(tmux_command({"kill-server"}), nullptr, true);
    wait_gone(server_pid_, 2000);
}

// With /dev/null as its configuration, tmux reads no settings of the user running the tests.
std::vector<std::string> tmux_session::tmux_command(std::initializer_list<std::string> arguments) const
{
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments);
    return argv;
}

bool tmux_session::start(const std::string &command)
{
    started_ = run_program(tmux_command({"new-session", "-d", "-x", std::to_string(columns_), "-y",
                                         std::to_string(lines_), command})) == 0;
    if (!started_)
        return false;
    // The status line would take a row from the pane; without it the program gets all lines_ rows.
    run_program(tmux_command({"set-option", "-g", "status", "off"}));
    std::string ids;
    run_program(tmux_command({"display-message", "-p", "-t", "0", "#{pid} #{pane_pid}"}), &ids);
    if (sscanf(ids.c_str(), "%d %d", &server_pid_, &pane_pid_) != 2)
        fprintf(stderr, "tmux names no server or pane process: %s\n", ids.c_str());
    return true;
}

void tmux_session::send_keys(const std::vector<std::string> &keys)
{
    std::vector<std::string> argv = tmux_command({"send-keys", "-t", "0"});
    argv.insert(argv.end(), keys.begin(), keys.end());
    run_program(argv);
}

// The -l flag sends the text literally: "Enter" is typed as five letters here, while send_keys
// would press the key.
void tmux_session::type_text(const std::string &text)
{
    run_program(tmux_command({"send-keys", "-t", "0", "-l", text}));
}

// The new size is stored too, because capture pads its result to lines_ rows.
void tmux_session::resize(int columns, int lines)
{
    columns_ = columns;
    lines_ = lines;
    run_program(tmux_command({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(lines)}));
}

std::string tmux_session::pane_tty() const
{
    std::string tty;
    run_program(tmux_command({"display-message", "-p", "-t", "0", "#{pane_tty}"}), &tty);
    return tty.substr(0, tty.find('\n'));
}

// Short output is padded with empty lines, so rows 0 to lines_ - 1 can be indexed even when tmux
// printed nothing. With lines_ at 4, "a\n\nb\n" becomes "a", "", "b", ""; the final newline adds
// no line of its own.
std::vector<std::string> tmux_session::capture(bool escapes)
{
    std::string output;
    if (escapes)
        run_program(tmux_command({"capture-pane", "-p", "-e", "-t", "0"}), &output);
    else
        run_program(tmux_command({"capture-pane", "-p", "-t", "0"}), &output);
    std::vector<std::string> screen;
    size_t position = 0;
    while (position < output.size()) {
        size_t end = output.find('\n', position);
        if (end == std::string::npos)
            end = output.size();
        screen.push_back(output.substr(position, end - position));
        position = end + 1;
    }
    while (static_cast<int>(screen.size()) < lines_)
        screen.emplace_back();
    return screen;
}

// The screen is captured and tested at least once, even with a zero timeout, and the deadline is
// looked at only after a failed test.
bool tmux_session::wait_for(const std::function<bool(const std::vector<std::string> &)> &ready,
                            std::chrono::milliseconds timeout, bool escapes)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        last_screen = capture(escapes);
        if (ready(last_screen))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// Captures without escapes, so a colour change inside the text cannot hide it; text that runs over
// two lines is not found.
bool tmux_session::wait_for_text(const std::string &text, std::chrono::milliseconds timeout)
{
    return wait_for([&](const std::vector<std::string> &screen) { return screen_contains(screen, text); }, timeout);
}

std::string tmux_session::screen_text() const
{
    std::string text;
    for (const std::string &line : last_screen)
        text += line + "\n";
    return text;
}

bool screen_contains(const std::vector<std::string> &screen, const std::string &text)
{
    for (const std::string &line : screen) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> tmux_session::settled_capture()
{
    std::vector<std::string> previous;
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::vector<std::string> screen = capture(true);
        if (screen == previous)
            return screen;
        previous = screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return previous;
}

#include "console_terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// While a process of the terminal's session is not in its foreground group, changing
// the terminal raises SIGTTOU, which would stop the console. Held back, the change is
// simply allowed.
class sigttou_held {
public:
    sigttou_held()
    {
        sigset_t hold;
        sigemptyset(&hold);
        sigaddset(&hold, SIGTTOU);
        sigprocmask(SIG_BLOCK, &hold, &previous_);
    }
    ~sigttou_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    sigttou_held(const sigttou_held &) = delete;
    sigttou_held &operator=(const sigttou_held &) = delete;

private:
    sigset_t previous_;
};

// Terminals that lack one of these ignore it; the fresh line keeps what follows from
// starting in the middle of the last screen line.
constexpr char display_reset[] = "\033[r\033[0m\033[?25h\033[?1l\033>\033[?1049l\r\n";

// A serial port answers TIOCGSERIAL; a pseudo-terminal or a virtual console does not, and
// their size comes from the other side or from the kernel.
bool is_serial_line(int fd)
{
    struct serial_struct serial = {};
    return ioctl(fd, TIOCGSERIAL, &serial) == 0;
}

}  // namespace

void open_console_terminal(console_terminal *terminal)
{
    terminal->input_fd = STDIN_FILENO;
    terminal->output_fd = STDOUT_FILENO;
    terminal->terminal_fd = -1;
    terminal->settings_saved = false;
    terminal->foreground_group = -1;
    terminal->full_screen = 0;
    terminal->lent = 0;
    terminal->null_fd = -1;
    terminal->screen_output_fd = -1;
    terminal->output_given_up = 0;
    terminal->late_answer_until = 0;
    terminal->laid_out = {};
    for (int fd = 0; fd < 3; ++fd) {
        terminal->descriptor_flags[fd] = fcntl(fd, F_GETFL);
        if (terminal->terminal_fd < 0 && tcgetattr(fd, &terminal->settings) == 0) {
            terminal->terminal_fd = fd;
            terminal->settings_saved = true;
        }
    }
    // Known at start, since a console started again on a serial line finds the size the
    // one before it set there.
    terminal_size reported = {};
    terminal->size_by_asking = terminal->terminal_fd >= 0 &&
                               (!read_terminal_size(terminal->output_fd, &reported) || is_serial_line(terminal->output_fd));
    // Only a terminal whose foreground is our own group is ours to lend.
    if (terminal->terminal_fd >= 0 && tcgetpgrp(terminal->terminal_fd) == getpgrp())
        terminal->foreground_group = getpgrp();
}

namespace {

void put_terminal_back(const console_terminal &terminal)
{
    sigttou_held held;
    if (terminal.foreground_group >= 0)
        tcsetpgrp(terminal.terminal_fd, terminal.foreground_group);
    // At once, not after draining: output a child left stopped (Ctrl-S) must not hold
    // the console here.
    if (terminal.settings_saved)
        tcsetattr(terminal.terminal_fd, TCSANOW, &terminal.settings);
    for (int fd = 0; fd < 3; ++fd) {
        if (terminal.descriptor_flags[fd] >= 0)
            fcntl(fd, F_SETFL, terminal.descriptor_flags[fd]);
    }
    // Output a shell left suspended (Ctrl-S, tcflow) would hold every later write.
    if (terminal.terminal_fd >= 0)
        tcflow(terminal.terminal_fd, TCOON);
}

}  // namespace

bool terminal_hung_up(int fd)
{
    struct termios settings;
    return tcgetattr(fd, &settings) != 0 && errno == EIO;
}

bool terminal_is_in_front(const console_terminal &terminal)
{
    if (terminal.terminal_fd < 0)
        return false;
    // A terminal that is not the console's controlling terminal has no foreground to be
    // in: no job control shares it.
    pid_t front = tcgetpgrp(terminal.terminal_fd);
    return front < 0 || front == getpgrp();
}

void restore_terminal(const console_terminal &terminal)
{
    if (terminal_is_in_front(terminal))
        put_terminal_back(terminal);
}

bool wait_until_in_front(console_terminal &terminal, const volatile sig_atomic_t &stop)
{
    if (terminal.terminal_fd < 0)
        return false;
    bool waited = false;
    while (!terminal_is_in_front(terminal)) {
        if (stop)
            return false;
        waited = true;
        // What the kernel does to a background job that changes its terminal: the console
        // stops here until job control continues it. A group that cannot be stopped
        // (orphaned, or SIGTTOU ignored by whoever started it) looks again a second later
        // instead of spinning.
        kill(0, SIGTTOU);
        if (!terminal_is_in_front(terminal))
            poll(nullptr, 0, 1000);
    }
    if (waited) {
        // The shell that brought the console to the front set the terminal as the job
        // should find it; that is the state every way out puts back.
        terminal.settings_saved = tcgetattr(terminal.terminal_fd, &terminal.settings) == 0;
        for (int fd = 0; fd < 3; ++fd)
            terminal.descriptor_flags[fd] = fcntl(fd, F_GETFL);
        terminal.foreground_group = getpgrp();
    }
    return true;
}

int lend_terminal(const console_terminal &terminal, pid_t group)
{
    if (terminal.foreground_group < 0)
        return 0;
    sigttou_held held;
    return tcsetpgrp(terminal.terminal_fd, group) == 0;
}

void give_standard_descriptors_the_terminal(const console_terminal &terminal)
{
    if (terminal.terminal_fd < 0)
        return;
    for (int fd = 0; fd < 3; ++fd) {
        if (fd != terminal.terminal_fd)
            dup2(terminal.terminal_fd, fd);
    }
}

void take_terminal_back(console_terminal &terminal, pid_t child)
{
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WUNTRACED);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 || !WIFSTOPPED(status))
            break;
        // Stopped by job control (Ctrl-Z at a prompt, SIGSTOP): nothing else would ever
        // continue it, and the console would wait for good. It gets the terminal back and
        // goes on; the console returns when it ends.
        lend_terminal(terminal, child);
        kill(-child, SIGCONT);
    }
    // Whatever the child left (raw mode, no echo, O_NONBLOCK, its own foreground group,
    // suspended output), the console gets its terminal back as it lent it.
    if (terminal.foreground_group >= 0 || terminal_is_in_front(terminal))
        put_terminal_back(terminal);
    terminal.lent = 0;
}

void enter_full_screen(console_terminal &terminal)
{
    if (terminal.screen_output_fd < 0)
        terminal.screen_output_fd = fcntl(terminal.output_fd, F_DUPFD_CLOEXEC, 3);
    terminal.full_screen = 1;
}

void give_up_screen_output(console_terminal &terminal)
{
    if (terminal.output_given_up || terminal.null_fd < 0 || terminal.screen_output_fd < 0)
        return;
    terminal.output_given_up = 1;
    dup2(terminal.null_fd, terminal.output_fd);
    // What the line has not taken yet is dropped too: the screen library waits for the
    // line to drain when it puts its modes back, which a slow line would make last.
    tcflush(terminal.screen_output_fd, TCOFLUSH);
}

void finish_display_after_stop(console_terminal &terminal)
{
    int fd = terminal.screen_output_fd;
    if (fd < 0 || !terminal_is_in_front(terminal))
        return;
    tcflush(fd, TCOFLUSH);
    const char *text = display_reset;
    size_t left = sizeof display_reset - 1;
    while (left > 0) {
        ssize_t count = write(fd, text, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text += count;
        left -= static_cast<size_t>(count);
    }
}

void leave_full_screen(console_terminal &terminal)
{
    terminal.full_screen = 0;
}

void reset_display(const console_terminal &terminal)
{
    if (!terminal.full_screen || !terminal_is_in_front(terminal))
        return;
    int fd = terminal.output_given_up ? terminal.screen_output_fd : terminal.output_fd;
    // Never blocking: a terminal that takes no output now (a stuck line) would hold a
    // dying console here for good, so then it gets nothing. The few bytes fit whenever
    // it takes any.
    struct pollfd output = {fd, POLLOUT, 0};
    if (poll(&output, 1, 0) != 1 || !(output.revents & POLLOUT))
        return;
    ssize_t ignored = write(fd, display_reset, sizeof display_reset - 1);
    (void)ignored;
}

void note_laid_out_size(console_terminal &terminal, terminal_size size)
{
    terminal.laid_out = size;
}

bool laid_out_size_stale(const console_terminal &terminal)
{
    terminal_size now = {};
    return !read_terminal_size(terminal.output_fd, &now) || now.columns != terminal.laid_out.columns ||
           now.lines != terminal.laid_out.lines;
}

void bind_redraw_key(const console_terminal &terminal)
{
    constexpr cc_t ctrl_l = 12;
    struct termios settings = {};
    if (terminal.foreground_group != getpid() || tcgetattr(terminal.terminal_fd, &settings) != 0 ||
        !(settings.c_lflag & ISIG))
        return;
    settings.c_cc[VQUIT] = ctrl_l;
    sigttou_held held;
    tcsetattr(terminal.terminal_fd, TCSANOW, &settings);
}

namespace {

// A terminal slower than the wait, or one that answers twice, does so within this much.
constexpr int64_t late_answer_milliseconds = 3000;

}  // namespace

void note_size_question(console_terminal &terminal)
{
    terminal.late_answer_until = monotonic_milliseconds() + late_answer_milliseconds;
}

void ask_size_again(console_terminal &terminal, typed_ahead *kept)
{
    kept->length = 0;
    if (!terminal.size_by_asking)
        return;
    ask_terminal_size_again(terminal.input_fd, terminal.output_fd, kept);
    note_size_question(terminal);
}

void give_keys_back(const console_terminal &terminal, const typed_ahead &kept)
{
    for (size_t i = 0; i < kept.length; ++i) {
        if (ioctl(terminal.input_fd, TIOCSTI, &kept.bytes[i]) != 0)
            return;
    }
}

void take_late_size_answer(console_terminal &terminal)
{
    if (terminal.late_answer_until == 0)
        return;
    if (monotonic_milliseconds() > terminal.late_answer_until) {
        terminal.late_answer_until = 0;
        return;
    }
    typed_ahead arrived = {};
    struct pollfd input = {terminal.input_fd, POLLIN, 0};
    while (arrived.length < sizeof arrived.bytes && poll(&input, 1, 0) == 1 && (input.revents & POLLIN)) {
        if (read(terminal.input_fd, arrived.bytes + arrived.length, 1) != 1)
            break;
        ++arrived.length;
    }
    terminal_size ignored = {};
    take_cursor_reports(arrived.bytes, &arrived.length, &ignored);
    give_keys_back(terminal, arrived);
}

// The terminal object on real pseudo-terminals: each case runs in a child that leads its
// own session on a new terminal (descriptors 0, 1 and 2), so that foreground groups,
// settings and window-change signals are the kernel's own. The child reports what it
// found as bits of its exit status; the test ends the child's whole group whatever
// happens.
#include "console_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console_signals.h"
#include "terminal_size.h"

namespace {

// A child leading a session on a new pseudo-terminal, and the terminal's other end.
class pty_child {
public:
    // Runs body in the forked child and turns its result into the exit status, of which eight bits
    // reach the parent. The child leaves through _exit, so it never returns into the test runner
    // it was copied from and runs none of its exit handlers.
    template <typename Body>
    explicit pty_child(Body body)
    {
        struct winsize size = {24, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0)
            _exit(body());
    }
    // The child leads its session, so its process group has its own number and the negated pid
    // reaches the whole group. The check for a positive pid matters: after wait_status has reaped
    // the child pid_ is -1, and negating that would address process 1.
    ~pty_child()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (master_ >= 0)
            close(master_);
    }
    // A copy would kill the same group and close the same descriptor a second time.
    pty_child(const pty_child &) = delete;
    pty_child &operator=(const pty_child &) = delete;

    bool started() const { return pid_ > 0; }
    int master() const { return master_; }
    const std::string &output() const { return output_; }

    // Reads what the child writes until text has arrived; false after five seconds.
    bool wait_for_output(const std::string &text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(100))
                return false;
        }
        return true;
    }

    // The child's wait status once it has ended (reading its output meanwhile), or -1
    // when it is still running after five seconds.
    int wait_status()
    {
        // Output is read between the looks at the child, since a child that filled the terminal's
        // buffer would block in write and never end.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                // The number may be given to another process once the child is reaped, so the
                // destructor must no longer signal it.
                pid_ = -1;
                // What the child wrote just before it ended can still be queued; after this loop
                // output() includes it, which the fatal-signal test needs.
                while (read_some(0)) {
                }
                return status;
            }
            read_some(20);
        }
        return -1;
    }

private:
    // With nothing to read the result depends on the timeout: true for a positive one, so that a
    // waiting loop goes on to its deadline, and false for zero, so that the draining loop ends. A
    // failed read or an end of file gives false in both cases.
    bool read_some(int timeout_ms)
    {
        struct pollfd ready = {master_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0 || !(ready.revents & POLLIN))
            return timeout_ms > 0;
        char buffer[512];
        ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        output_.append(buffer, static_cast<size_t>(count));
        return true;
    }

    // -1 means no terminal was opened; for pid_ it means no child, or one already reaped.
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

// Compares the mode flags and control characters; the line speeds are left out.
bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What a careless child does to a terminal: raw, no echo, non-blocking.
void garble_terminal()
{
    termios raw = {};
    tcgetattr(STDIN_FILENO, &raw);
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // The flag belongs to the open file description, which forked processes share, so it outlives
    // the child that set it and shows in the parent's F_GETFL.
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
}

// Checks as exit-status bits, each named for the test's messages.
enum check_bit : int {
    // Powers of two, so that checks can be combined; all six add up to 63, which fits in an exit
    // status.
    foreground_lent = 1,
    foreground_back = 2,
    settings_back = 4,
    flags_back = 8,
    child_reaped = 16,
    ended_by_signal = 32,
};

// Must run in a process whose own group is expected in the foreground, since the terminal's group
// is compared with the caller's.
int terminal_checks(const termios &before, int flags_before)
{
    termios after = {};
    tcgetattr(STDIN_FILENO, &after);
    int found = 0;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp())
        found |= foreground_back;
    if (same_settings(before, after))
        found |= settings_back;
    if (fcntl(STDIN_FILENO, F_GETFL) == flags_before)
        found |= flags_back;
    return found;
}

// Tests that the expected bits are present; additional bits are not a failure, so a caller that
// wants one absent has to check that itself. A failed ASSERT returns from this function, not from
// the test that called it.
void expect_bits(int status, int expected)
{
    ASSERT_NE(status, -1) << "the child still ran after five seconds";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    int found = WEXITSTATUS(status);
    const std::pair<int, const char *> names[] = {
        {foreground_lent, "the child got the foreground"},
        {foreground_back, "the foreground came back"},
        {settings_back, "the settings came back"},
        {flags_back, "the descriptor flags came back"},
        {child_reaped, "the child was reaped"},
        {ended_by_signal, "the process ended by its signal"},
    };
    for (const auto &[bit, name] : names) {
        if (expected & bit) {
            EXPECT_TRUE(found & bit) << name;
        }
    }
}

TEST(console_terminal, takes_back_what_it_lent_to_a_child_whatever_the_child_left)
{
    pty_child session([] {
        console_terminal terminal;
        open_console_terminal(&terminal);
        // Read separately from what open_console_terminal saved, so the comparison does not rest
        // on the object's own copy.
        termios before = {};
        tcgetattr(STDIN_FILENO, &before);
        int flags_before = fcntl(STDIN_FILENO, F_GETFL);
        pid_t child = fork();
        if (child == 0) {
            // The child needs a group of its own before it can lend the terminal to it. Parent and
            // child both call setpgid, so the group is set up whichever runs first.
            setpgid(0, 0);
            lend_terminal(terminal, getpid());
            // Comes after the lending: from a background group, tcsetattr would raise SIGTTOU,
            // whose default action stops the process.
            garble_terminal();
            _exit(0);
        }
        setpgid(child, child);
        take_terminal_back(terminal, child);
        int found = terminal_checks(before, flags_before);
        int status = 0;
        errno = 0;
        // ECHILD shows that take_terminal_back already collected the child; one left as a zombie
        // would be returned here by its pid.
        if (waitpid(child, &status, WNOHANG) < 0 && errno == ECHILD)
            found |= child_reaped;
        return found;
    });
    ASSERT_TRUE(session.started());
    expect_bits(session.wait_status(), foreground_back | settings_back | flags_back | child_reaped);
}

TEST(console_terminal, lends_the_foreground_to_the_childs_group)
{
    pty_child session([] {
        console_terminal terminal;
        open_console_terminal(&terminal);
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            // Asks the kernel as well as lend_terminal's result: the terminal's foreground must
            // now be the child's new group. Exit status 0 stands for both being true, and the
            // parent turns it into foreground_lent.
            _exit(lend_terminal(terminal, getpid()) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp() ? 0 : 1);
        }
        setpgid(child, child);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The foreground still names the ended child's group, so the session's leader takes it
        // back before it reports.
        restore_terminal(terminal);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? foreground_lent : 0;
    });
    ASSERT_TRUE(session.started());
    expect_bits(session.wait_status(), foreground_lent);
}

struct fatal_case {
    const char *name;
    bool full_screen;
};

// GoogleTest finds this by its name and prints the case's name instead of the bytes of the struct.
void PrintTo(const fatal_case &c, std::ostream *out)
{
    *out << c.name;
}

class fatal_restore_test : public ::testing::TestWithParam<fatal_case> {};

// The display reset: alternate screen left, cursor shown.
constexpr std::string_view leaves_alternate_screen = "\033[?1049l";
// Both sequences are part of what reset_display writes; a change to its string has to keep them or
// change them here.
constexpr std::string_view shows_cursor = "\033[?25h";

TEST_P(fatal_restore_test, a_fatal_signal_restores_the_terminal_the_full_screen_changed)
{
    const fatal_case &c = GetParam();
    pty_child session([full_screen = c.full_screen] {
        termios before = {};
        tcgetattr(STDIN_FILENO, &before);
        int flags_before = fcntl(STDIN_FILENO, F_GETFL);
        // The console itself, in the session's foreground group, dies; the session's
        // leader stays to look at the terminal afterwards.
        pid_t console = fork();
        if (console == 0) {
            static console_terminal terminal;
            open_console_terminal(&terminal);
            prepare_console_signals(terminal);
            install_console_signals(signal_mode_line_on_terminal);
            if (full_screen)
                enter_full_screen(terminal);
            garble_terminal();
            raise(SIGUSR1);
            _exit(0);
        }
        int status = 0;
        while (waitpid(console, &status, 0) < 0 && errno == EINTR) {
        }
        int found = terminal_checks(before, flags_before);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1)
            found |= ended_by_signal;
        return found;
    });
    ASSERT_TRUE(session.started());
    // Only the full screen's changes are the console's own to undo; otherwise what the
    // terminal shows is another program's (one in front of it, or its shell's) and stays.
    int status = session.wait_status();
    if (c.full_screen) {
        expect_bits(status, ended_by_signal | foreground_back | settings_back | flags_back);
    } else {
        expect_bits(status, ended_by_signal);
        EXPECT_FALSE(WEXITSTATUS(status) & settings_back) << "the settings stay as the program in front left them";
    }
    bool reset_written = session.output().find(leaves_alternate_screen) != std::string::npos &&
                         session.output().find(shows_cursor) != std::string::npos;
    EXPECT_EQ(reset_written, c.full_screen) << testing::PrintToString(session.output());
}

// The names become part of the test names, for which GoogleTest accepts only letters, digits and
// underscores.
constexpr fatal_case fatal_cases[] = {
    {"in_the_full_screen", true},
    {"in_line_mode", false},
};
INSTANTIATE_TEST_SUITE_P(modes, fatal_restore_test, ::testing::ValuesIn(fatal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// These values overlap those of check_bit, so expect_bits would report them under the wrong names;
// the test below checks them itself.
enum event_bit : int {
    laid_out_size_current = 1,
    continue_is_an_event = 2,
    continue_keeps_the_size = 4,
    resize_is_an_event = 8,
    resize_makes_the_size_stale = 16,
    unwatched_after_stop = 32,
};

TEST(console_events, tell_a_return_from_a_stop_from_a_new_size)
{
    pty_child session([] {
        static console_terminal terminal;
        open_console_terminal(&terminal);
        prepare_console_signals(terminal);
        install_console_signals(signal_mode_full_screen);
        auto take_terminal_event = [] { return (take_console_events() & ~console_event_stop) != 0; };
        take_terminal_event();
        terminal_size size = {};
        read_terminal_size(terminal.output_fd, &size);
        note_laid_out_size(terminal, size);
        int found = 0;
        if (!laid_out_size_stale(terminal))
            found |= laid_out_size_current;
        kill(getpid(), SIGCONT);
        if (take_terminal_event())
            found |= continue_is_an_event;
        if (!laid_out_size_stale(terminal))
            found |= continue_keeps_the_size;
        // The other end changes the size now.
        ssize_t ignored = write(STDOUT_FILENO, "ready\n", 6);
        (void)ignored;
        for (int waited = 0; waited < 500 && !(found & resize_is_an_event); ++waited) {
            if (take_terminal_event())
                found |= resize_is_an_event;
            else
                usleep(10000);
        }
        if (laid_out_size_stale(terminal))
            found |= resize_makes_the_size_stale;
        install_console_signals(signal_mode_line_on_terminal);
        kill(getpid(), SIGWINCH);
        if (!take_terminal_event())
            found |= unwatched_after_stop;
        return found;
    });
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_output("ready")) << testing::PrintToString(session.output());
    struct winsize larger = {30, 100, 0, 0};
    ASSERT_EQ(ioctl(session.master(), TIOCSWINSZ, &larger), 0);
    int status = session.wait_status();
    ASSERT_NE(status, -1) << "the child still ran after five seconds";
    ASSERT_TRUE(WIFEXITED(status));
    int found = WEXITSTATUS(status);
    EXPECT_TRUE(found & laid_out_size_current);
    EXPECT_TRUE(found & continue_is_an_event);
    EXPECT_TRUE(found & continue_keeps_the_size) << "a return from a stop is a repaint, not a new layout";
    EXPECT_TRUE(found & resize_is_an_event);
    EXPECT_TRUE(found & resize_makes_the_size_stale);
    EXPECT_TRUE(found & unwatched_after_stop);
}

}  // namespace

// The console on a serial line that reports no window size (TIOCGWINSZ says 0x0). The
// console asks the terminal itself and sets the answer on the line; a terminal that does
// not answer gets COLUMNS and LINES when they are sane, else 80x24. Either way the size
// is the line's from then on, for the screen library and for the maintenance shell.
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console_fixture.h"
#include "test_world.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string line_mode_hint = "Type shell and press Enter for maintenance.";

std::string pane_tty(const std::string &directory)
{
    std::string tty;
    run_program({"tmux", "-S", directory + "/tmux.sock", "display-message", "-p", "-t", "0", "#{pane_tty}"}, &tty);
    return trim_right(tty.substr(0, tty.find('\n')));
}

// What the console's terminal reports as its size ("rows columns"), read from outside.
std::string pane_size(const std::string &directory)
{
    std::string size;
    run_program({"stty", "-F", pane_tty(directory), "size"}, &size);
    return trim_right(size.substr(0, size.find('\n')));
}

// A terminal that answers: tmux reports the cursor position, so the console learns the
// pane's real size although the line says 0x0 and the environment says nonsense.
struct answering_case {
    const char *name;
    int columns;
    int lines;
    bool full_screen;
};

void PrintTo(const answering_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr answering_case answering_cases[] = {
    {"wide_132x43", 132, 43, true},
    {"short_80x20", 80, 20, false},
    {"exact_80x24", 80, 24, true},
};

class answering_terminal_test : public console_test, public ::testing::WithParamInterface<answering_case> {};

TEST_P(answering_terminal_test, takes_the_size_the_terminal_reports)
{
    const answering_case &c = GetParam();
    console_launch launch;
    launch.columns = c.columns;
    launch.lines = c.lines;
    launch.zero_size_terminal = true;
    launch.environment = {"COLUMNS=100000", "LINES=100000"};
    ASSERT_TRUE(start_console(launch));
    std::string expected_size = std::to_string(c.lines) + " " + std::to_string(c.columns);

    if (!c.full_screen) {
        ASSERT_TRUE(terminal->wait_for_text(line_mode_hint)) << terminal->screen_text();
        EXPECT_FALSE(screen_contains(terminal->last_screen, "Ondrela status")) << terminal->screen_text();
        EXPECT_EQ(pane_size(directory), expected_size);
        return;
    }
    int columns = c.columns;
    int lines = c.lines;
    ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
        return screen_contains(screen, "62%") && status_layout_fault(screen, columns, lines).empty();
    })) << status_layout_fault(terminal->last_screen, columns, lines) << "\n" << terminal->screen_text();
    EXPECT_EQ(pane_size(directory), expected_size);

    // The keys work: the help page opens and closes again.
    terminal->send_keys({"F1"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
        return !screen_contains(screen, "Ondrela help") && status_layout_fault(screen, columns, lines).empty();
    })) << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(zero_size, answering_terminal_test, ::testing::ValuesIn(answering_cases),
                         [](const ::testing::TestParamInfo<answering_case> &info) { return std::string(info.param.name); });

// The maintenance shell finds the terminal's real size and none of the console's own
// defaults in its environment.
TEST_F(console_test, maintenance_shell_sees_the_real_size_on_a_serial_line)
{
    console_launch launch;
    launch.columns = 120;
    launch.lines = 40;
    launch.zero_size_terminal = true;
    launch.private_shell_dir = true;
    launch.shell_script = "#!/bin/sh\n"
                          "echo \"SHELL SEES COLUMNS=${COLUMNS-unset} LINES=${LINES-unset} SIZE=$(stty size)\"\n"
                          "read answer\n";
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Vorn contact")) << terminal->screen_text();
    terminal->send_keys({"F12"});
    ASSERT_TRUE(terminal->wait_for_text("Open a root maintenance shell?")) << terminal->screen_text();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("SHELL SEES")) << terminal->screen_text();
    EXPECT_TRUE(screen_contains(terminal->last_screen, "SHELL SEES COLUMNS=unset LINES=unset SIZE=40 120"))
        << terminal->screen_text();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return !screen_contains(screen, "SHELL SEES") && screen_contains(screen, "Ondrela status");
    })) << terminal->screen_text();
}

// A serial line keeps the size it was given while the terminal at its far end changes.
// Ctrl-L asks the terminal again and lays the screen out for its answer; so does the
// return from the maintenance shell. Here the line is given a wrong size from outside
// (the console follows it), and the wrong size is what the shell leaves behind.
TEST_F(console_test, ctrl_l_and_the_shell_s_return_ask_a_serial_line_for_its_size)
{
    console_launch launch;
    launch.columns = 132;
    launch.lines = 43;
    launch.zero_size_terminal = true;
    launch.private_shell_dir = true;
    launch.own_process_group = true;
    launch.shell_script = "#!/bin/sh\nstty rows 30 cols 90\necho SHELL RESIZED THE LINE\nread answer\n";
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 132, 43)) << status_layout_fault(terminal->last_screen, 132, 43) << "\n"
                                       << terminal->screen_text();

    ASSERT_EQ(run_program({"stty", "-F", pane_tty(directory), "rows", "24", "cols", "80"}), 0);
    // Laid out for 80x24 inside the larger pane: the help line on the 24th row.
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen.size() > 23 && screen[23].starts_with(" F1 Help   F2 Diagnostics");
    })) << terminal->screen_text();
    terminal->send_keys({"C-l"});
    EXPECT_TRUE(laid_out_for(*terminal, 132, 43)) << status_layout_fault(terminal->last_screen, 132, 43) << "\n"
                                       << terminal->screen_text();
    EXPECT_EQ(pane_size(directory), "43 132");

    terminal->send_keys({"F12"});
    ASSERT_TRUE(terminal->wait_for_text("Open a root maintenance shell?")) << terminal->screen_text();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("SHELL RESIZED THE LINE")) << terminal->screen_text();
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(laid_out_for(*terminal, 132, 43)) << status_layout_fault(terminal->last_screen, 132, 43) << "\n"
                                       << terminal->screen_text();
    EXPECT_EQ(pane_size(directory), "43 132");
}

// Line mode standing in for a full screen that did not fit hears of no resize on a
// serial line either: Enter (or Ctrl-L and Enter) asks the terminal again, and one that
// has the full screen's size again gets it back.
TEST_F(console_test, enter_in_line_mode_asks_a_serial_line_for_its_size)
{
    console_launch launch;
    launch.columns = 132;
    launch.lines = 43;
    launch.zero_size_terminal = true;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 132, 43)) << status_layout_fault(terminal->last_screen, 132, 43) << "\n"
                                       << terminal->screen_text();
    ASSERT_EQ(run_program({"stty", "-F", pane_tty(directory), "rows", "20", "cols", "70"}), 0);
    ASSERT_TRUE(terminal->wait_for_text("Type shell and press Enter")) << terminal->screen_text();
    terminal->send_keys({"C-l", "Enter"});
    EXPECT_TRUE(laid_out_for(*terminal, 132, 43)) << status_layout_fault(terminal->last_screen, 132, 43) << "\n"
                                       << terminal->screen_text();
    EXPECT_EQ(pane_size(directory), "43 132");
}

// A terminal that never answers, on a bare pseudo-terminal: the console waits briefly
// for the answer, then takes COLUMNS and LINES when they are sane.
struct silent_case {
    const char *name;
    const char *columns;  // nullptr: unset
    const char *lines;
    int expected_columns;
    int expected_lines;
    bool full_screen;
};

void PrintTo(const silent_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr silent_case silent_cases[] = {
    {"sizes_unset", nullptr, nullptr, 80, 24, true},
    {"sizes_empty", "", "", 80, 24, true},
    {"sizes_from_environment", "100", "30", 100, 30, true},
    {"sizes_beyond_bounds", "100000", "100000", 80, 24, true},
    {"largest_bound", "1000", "1000", 1000, 1000, true},
    {"columns_not_a_number", "120x", "30", 80, 30, true},
    {"small_from_environment", "80", "20", 80, 20, false},
};

class silent_terminal_test : public ::testing::TestWithParam<silent_case> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ondrela-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        fs::copy(SAMPLE_NODE_DIR, directory + "/world", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    void TearDown() override
    {
        if (console > 0) {
            kill(console, SIGKILL);
            waitpid(console, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // Reads what the console writes until output holds text or the time is up.
    bool read_until(const std::string &text, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[8192];
        while (output.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            struct pollfd ready = {master, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            ssize_t count = read(master, buffer, sizeof buffer);
            if (count > 0)
                output.append(buffer, static_cast<size_t>(count));
            else if (count < 0 && errno != EINTR && errno != EAGAIN)
                return false;
        }
        return true;
    }

    std::string directory;
    std::string output;
    int master = -1;
    pid_t console = -1;
};

TEST_P(silent_terminal_test, falls_back_to_bounded_environment_sizes)
{
    const silent_case &c = GetParam();
    struct winsize zero = {};
    console = forkpty(&master, nullptr, nullptr, &zero);
    ASSERT_GE(console, 0);
    if (console == 0) {
        relocate_inputs(directory + "/world");
        setenv("TERM", "xterm", 1);
        setenv("TZ", "UTC", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
        if (c.columns)
            setenv("COLUMNS", c.columns, 1);
        if (c.lines)
            setenv("LINES", c.lines, 1);
        execl(CONSOLE_BINARY, CONSOLE_BINARY, static_cast<char *>(nullptr));
        _exit(127);
    }

    // The question goes out; no answer comes back.
    ASSERT_TRUE(read_until("\033[6n", 5s)) << output;
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(read_until(c.full_screen ? "Ondrela status" : line_mode_hint, 10s)) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the console waited too long for an answer";

    struct winsize size = {};
    ASSERT_EQ(ioctl(master, TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, c.expected_columns);
    EXPECT_EQ(size.ws_row, c.expected_lines);

    ASSERT_EQ(kill(console, SIGTERM), 0);
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(console, &status, WNOHANG) == console) {
            console = -1;
            break;
        }
        // Keep the console's writes flowing until it has ended.
        char drain[8192];
        struct pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0 && read(master, drain, sizeof drain) <= 0)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(console, -1) << "the console did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(zero_size, silent_terminal_test, ::testing::ValuesIn(silent_cases),
                         [](const ::testing::TestParamInfo<silent_case> &info) { return std::string(info.param.name); });

}  // namespace

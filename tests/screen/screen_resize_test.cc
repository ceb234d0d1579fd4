// The status screen follows its terminal: after each resize the window is centred again,
// the node title ends at the new W-2 and the help line sits on the new last line; below
// 80x24 the console goes on in line mode. Pages and the log viewer close back to the
// status window, and a return from a stop repaints every cell.
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string line_mode_hint = "Type shell and press Enter for maintenance.";

struct size_step {
    int columns;
    int lines;
};

struct resize_case {
    const char *name;
    std::vector<size_step> steps;  // the first is the size at start
    bool ends_in_line_mode;
};

void PrintTo(const resize_case &c, std::ostream *out)
{
    *out << c.name;
}

const resize_case resize_cases[] = {
    {"shrink_200x60_to_80x24", {{200, 60}, {80, 24}}, false},
    {"grow_and_shrink_80x24_120x30_80x24", {{80, 24}, {120, 30}, {80, 24}}, false},
    {"one_column_too_few_80x24_to_79x24", {{80, 24}, {79, 24}}, true},
    {"too_low_120x30_to_120x23", {{120, 30}, {120, 23}}, true},
};

bool laid_out_for(tmux_session &terminal, int columns, int lines)
{
    return terminal.wait_for([&](const std::vector<std::string> &screen) {
        return screen_contains(screen, "62%") && status_layout_fault(screen, columns, lines).empty();
    });
}

class screen_resize_test : public console_test, public ::testing::WithParamInterface<resize_case> {};

TEST_P(screen_resize_test, lays_the_screen_out_again_for_each_size)
{
    const resize_case &c = GetParam();
    console_launch launch;
    launch.columns = c.steps[0].columns;
    launch.lines = c.steps[0].lines;
    ASSERT_TRUE(start_console(launch));
    int pid = console_pid();
    ASSERT_GT(pid, 0);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const size_step &step = c.steps[i];
        if (i > 0)
            terminal->resize(step.columns, step.lines);
        if (c.ends_in_line_mode && i + 1 == c.steps.size()) {
            ASSERT_TRUE(terminal->wait_for_text(line_mode_hint)) << terminal->screen_text();
            break;
        }
        // Well before the forced repaint of the thirtieth quiet pass.
        ASSERT_TRUE(laid_out_for(*terminal, step.columns, step.lines))
            << step.columns << "x" << step.lines << ": "
            << status_layout_fault(terminal->last_screen, step.columns, step.lines) << "\n"
            << terminal->screen_text();
    }

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(5s), 0) << terminal->screen_text();
    // The settings are those of the start; only the size moved with the window.
    std::string before = read_file(directory + "/stty-before.txt");
    std::string after = read_file(directory + "/stty.txt");
    EXPECT_EQ(after.substr(after.find('\n')), before.substr(before.find('\n')));
}

INSTANTIATE_TEST_SUITE_P(sequences, screen_resize_test, ::testing::ValuesIn(resize_cases),
                         [](const ::testing::TestParamInfo<resize_case> &info) { return std::string(info.param.name); });

// A window over the status screen closes when the terminal changes size, and the status
// screen comes back laid out for the new size.
struct window_case {
    const char *name;
    const char *key;
    const char *shown;
};

void PrintTo(const window_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr window_case window_cases[] = {
    {"help_page", "F1", "Ondrela help"},
    {"diagnostics_page", "F2", "Ondrela diagnostics"},
    {"journal_viewer", "F3", "Ondrela logs"},
};

class window_resize_test : public console_test, public ::testing::WithParamInterface<window_case> {};

TEST_P(window_resize_test, closes_back_to_the_status_window)
{
    const window_case &c = GetParam();
    console_launch launch;
    launch.private_journal = true;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();
    terminal->send_keys({c.key});
    ASSERT_TRUE(terminal->wait_for_text(c.shown)) << terminal->screen_text();

    terminal->resize(132, 43);
    ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
        return !screen_contains(screen, c.shown) && status_layout_fault(screen, 132, 43).empty();
    })) << status_layout_fault(terminal->last_screen, 132, 43) << "\n" << terminal->screen_text();

    // The keys still work at the new size.
    terminal->send_keys({"F1"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    EXPECT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return !screen_contains(screen, "Ondrela help") && status_layout_fault(screen, 132, 43).empty();
    })) << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(windows, window_resize_test, ::testing::ValuesIn(window_cases),
                         [](const ::testing::TestParamInfo<window_case> &info) { return std::string(info.param.name); });

// A job-control shell that continues the console hands the terminal back in its own
// modes and leaves its text on the screen: once the console continues, both are its own
// again (long before the next forced repaint), and the keys work.
TEST_F(console_test, a_return_from_a_stop_repaints_the_whole_screen)
{
    ASSERT_TRUE(start_console(console_launch{}));
    int pid = console_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();

    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    {
        int tty = open(terminal->pane_tty().c_str(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(tty, 0);
        const char stray[] = "\033[10;10H[1]+  Stopped      vorn-ondrela-console";
        ASSERT_EQ(write(tty, stray, sizeof stray - 1), static_cast<ssize_t>(sizeof stray - 1));
        close(tty);
    }
    ASSERT_TRUE(terminal->wait_for_text("Stopped")) << terminal->screen_text();
    ASSERT_EQ(run_program({"stty", "-F", terminal->pane_tty(), "sane"}), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(terminal->wait_for(
        [](const std::vector<std::string> &screen) {
            return !screen_contains(screen, "Stopped") && status_layout_fault(screen, 80, 24).empty();
        },
        5s))
        << terminal->screen_text();
    terminal->send_keys({"F1"});
    EXPECT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
}

}  // namespace

namespace {

// The console hears of no resize while the maintenance shell holds the terminal; the
// size is checked again on the first pass after it.
TEST_F(console_test, a_resize_during_the_shell_is_followed_after_it)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = "#!/bin/sh\nprintf 'type done: '\nread answer\n";
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();
    terminal->send_keys({"F12"});
    ASSERT_TRUE(terminal->wait_for_text("Open a root maintenance shell?")) << terminal->screen_text();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("type done:")) << terminal->screen_text();

    terminal->resize(120, 30);
    terminal->type_text("done");
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(laid_out_for(*terminal, 120, 30))
        << status_layout_fault(terminal->last_screen, 120, 30) << "\n" << terminal->screen_text();
}

}  // namespace

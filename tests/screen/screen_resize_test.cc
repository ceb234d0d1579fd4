// The status screen follows its terminal: after each resize the window is centred again,
// the node title ends at the new W-2 and the help line sits on the new last line; below
// 80x24 the console goes on in line mode. A page or the log viewer open meanwhile is
// opened again over the new layout, and a return from a stop repaints every cell.
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <thread>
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

// A window over the status screen is laid out again with the screen when the terminal
// changes size: the status screen for the new size, the window open over it again.
constexpr window_case window_cases[] = {
    {"help_page", "F1", "Ondrela help"},
    {"diagnostics_page", "F2", "Ondrela diagnostics"},
    {"journal_viewer", "F3", "Ondrela logs"},
};

class window_resize_test : public console_test, public ::testing::WithParamInterface<window_case> {};

TEST_P(window_resize_test, opens_again_over_the_new_layout)
{
    const window_case &c = GetParam();
    console_launch launch;
    launch.private_journal = true;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();
    terminal->send_keys({c.key});
    ASSERT_TRUE(terminal->wait_for_text(c.shown)) << terminal->screen_text();

    terminal->resize(132, 43);
    // The title on the top line ends at the new W-2, the window is centred for 132x43.
    ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
        return screen_contains(screen, c.shown) && screen.size() == 43 &&
               screen[0].find("VMW-4C4C4544-0042") == 131 - std::string("VMW-4C4C4544-0042").size();
    })) << terminal->screen_text();

    // The keys still work at the new size.
    terminal->send_keys({"Escape"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return status_layout_fault(screen, 132, 43).empty();
    })) << status_layout_fault(terminal->last_screen, 132, 43) << "\n" << terminal->screen_text();
    terminal->send_keys({"F1"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    EXPECT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return !screen_contains(screen, "Ondrela help") && status_layout_fault(screen, 132, 43).empty();
    })) << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(windows, window_resize_test, ::testing::ValuesIn(window_cases), window_case_name);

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

namespace {

// Quick resize storms: the terminal shrinks and grows back before or while the console
// takes note. Whatever it saw, the storm ends in a complete frame within a second: the
// window that was open, as it was, or the status window laid out for the size.
struct storm_case {
    const char *name;
    const char *key;    // the window open meanwhile; nullptr: the status window
    const char *shown;  // a text of that window
    std::vector<size_step> storm;
    int pause_ms;  // at each size of the storm
};

void PrintTo(const storm_case &c, std::ostream *out)
{
    *out << c.name;
}

const std::vector<size_step> below_and_back = {{60, 20}, {100, 30}};
const std::vector<size_step> one_line_less_and_back = {{100, 29}, {100, 30}};
const std::vector<size_step> back_and_forth = {{60, 20}, {100, 30}, {90, 25}, {100, 30}, {70, 22}, {100, 30}};

const storm_case storm_cases[] = {
    {"status_below_80x24_and_back", nullptr, "Ondrela status", below_and_back, 300},
    {"status_one_line_less_and_back", nullptr, "Ondrela status", one_line_less_and_back, 200},
    {"status_back_and_forth", nullptr, "Ondrela status", back_and_forth, 100},
    {"help_below_80x24_and_back", "F1", "Ondrela help", below_and_back, 300},
    {"help_below_80x24_and_back_quickly", "F1", "Ondrela help", below_and_back, 50},
    {"diagnostics_below_80x24_and_back_quickly", "F2", "Ondrela diagnostics", below_and_back, 50},
    {"logs_below_80x24_and_back_quickly", "F3", "Ondrela logs", below_and_back, 50},
    {"help_one_line_less_and_back", "F1", "Ondrela help", one_line_less_and_back, 200},
    {"help_back_and_forth", "F1", "Ondrela help", back_and_forth, 100},
    {"diagnostics_one_line_less_and_back", "F2", "Ondrela diagnostics", one_line_less_and_back, 200},
    {"diagnostics_back_and_forth", "F2", "Ondrela diagnostics", back_and_forth, 100},
    {"logs_one_line_less_and_back", "F3", "Ondrela logs", one_line_less_and_back, 200},
    {"logs_back_and_forth", "F3", "Ondrela logs", back_and_forth, 100},
};

std::string joined(const std::vector<std::string> &screen)
{
    std::string text;
    for (const std::string &line : screen)
        text += line + "\n";
    return text;
}

class resize_storm_test : public console_test, public ::testing::WithParamInterface<storm_case> {};

TEST_P(resize_storm_test, ends_in_a_complete_frame_within_a_second)
{
    const storm_case &c = GetParam();
    console_launch launch;
    launch.columns = 100;
    launch.lines = 30;
    launch.private_journal = true;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 100, 30)) << terminal->screen_text();
    std::vector<std::string> status_frame = terminal->settled_capture();
    std::vector<std::string> window_frame = status_frame;
    if (c.key) {
        terminal->send_keys({c.key});
        ASSERT_TRUE(terminal->wait_for_text(c.shown)) << terminal->screen_text();
        window_frame = terminal->settled_capture();
    }

    for (const size_step &step : c.storm) {
        terminal->resize(step.columns, step.lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
    }
    // Colours included: the frame is the one shown before, cell for cell.
    bool complete = terminal->wait_for(
        [&](const std::vector<std::string> &screen) { return screen == window_frame || screen == status_frame; },
        1s, true);
    EXPECT_TRUE(complete) << "expected\n" << joined(window_frame) << "shown\n" << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(storms, resize_storm_test, ::testing::ValuesIn(storm_cases),
                         [](const ::testing::TestParamInfo<storm_case> &info) { return std::string(info.param.name); });

// Below 80x24 the console shows line mode; grown back, the full screen returns, and its
// keys work again.
TEST_F(console_test, grown_back_from_below_80x24_the_full_screen_returns)
{
    console_launch launch;
    launch.columns = 100;
    launch.lines = 30;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(laid_out_for(*terminal, 100, 30)) << terminal->screen_text();
    terminal->resize(70, 20);
    ASSERT_TRUE(terminal->wait_for_text(line_mode_hint)) << terminal->screen_text();
    terminal->resize(100, 30);
    ASSERT_TRUE(terminal->wait_for(
        [](const std::vector<std::string> &screen) {
            return screen_contains(screen, "62%") && status_layout_fault(screen, 100, 30).empty();
        },
        2s))
        << status_layout_fault(terminal->last_screen, 100, 30) << "\n" << terminal->screen_text();
    terminal->send_keys({"F1"});
    EXPECT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
}

}  // namespace

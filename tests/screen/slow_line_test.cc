// The full screen on a slow line and a damaged one: its full repaints go out a slice of
// rows at a time, paced to the line, so they must still reach every row, whichever window
// is open and whatever keys come in between.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "console_fixture.h"

using namespace std::chrono_literals;

namespace {

// Text written to the console's terminal behind its back, over several rows (so that no
// single slice of a repaint covers all of it) and outside every window (so that only the
// repaint paints it over, not a window that opens).
constexpr const char *stray_text = "\033[2;30HSTRAY ONE\033[12;1H@@@\033[23;30HSTRAY THREE";

bool no_stray_text_and(const std::vector<std::string> &screen, const std::string &shown)
{
    return !screen_contains(screen, "STRAY") && !screen_contains(screen, "@@@") && screen_contains(screen, shown);
}

class slow_line_test : public console_test {};

// At 9600 baud the redraw key's repaint takes seconds of the line; F1 pressed during it
// is answered between two slices, and the repaint still reaches every row, the help page
// drawn over the rows it covers.
TEST_F(slow_line_test, the_redraw_key_repaints_every_row_while_a_window_opens_in_between)
{
    console_launch launch;
    launch.private_journal = true;
    launch.own_process_group = true;
    launch.line_speed = 9600;
    ASSERT_TRUE(start_console_in_window(launch, {"status_window", nullptr, "Vorn contact"}));
    ASSERT_TRUE(write_behind_the_console(stray_text));
    ASSERT_TRUE(terminal->wait_for_text("STRAY THREE")) << terminal->screen_text();

    terminal->send_keys({"C-l"});
    std::this_thread::sleep_for(300ms);
    terminal->send_keys({"F1"});
    // The help page's own bytes and the rest of the repaint, each a few seconds at 960 B/s.
    EXPECT_TRUE(terminal->wait_for(
        [](const std::vector<std::string> &screen) { return no_stray_text_and(screen, "Ondrela help"); }, 20s))
        << terminal->screen_text();
    terminal->send_keys({"Escape"});
    EXPECT_TRUE(terminal->wait_for(
        [](const std::vector<std::string> &screen) {
            return no_stray_text_and(screen, "Ondrela status") && status_layout_fault(screen, 80, 24).empty();
        },
        20s))
        << terminal->screen_text();
}

// Without any key, the periodic repaint heals what another program wrote over the
// screen, in the status window and in a window open over it.
constexpr window_case healing_cases[] = {
    {"status_window", nullptr, "Ondrela status"},
    {"help_page", "F1", "Ondrela help"},
};

class healing_repaint_test : public console_test, public ::testing::WithParamInterface<window_case> {};

TEST_P(healing_repaint_test, heals_a_damaged_screen_within_its_cycle)
{
    const window_case &c = GetParam();
    console_launch launch;
    launch.private_journal = true;
    ASSERT_TRUE(start_console_in_window(launch, c));
    ASSERT_TRUE(write_behind_the_console(stray_text));
    ASSERT_TRUE(terminal->wait_for_text("STRAY THREE")) << terminal->screen_text();
    // A local terminal's screen is rewritten whole every 30 s.
    EXPECT_TRUE(terminal->wait_for(
        [&](const std::vector<std::string> &screen) { return no_stray_text_and(screen, c.shown); }, 40s))
        << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(windows, healing_repaint_test, ::testing::ValuesIn(healing_cases), window_case_name);

}  // namespace

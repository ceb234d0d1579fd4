// The status screen as an operator meets it: the real console on a tmux terminal.
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

// The status window (72x17) centred on an 80x24 screen: inner column 0 is screen column
// 4, inner row 0 is screen row 3.
constexpr int window_left = 4;
// The frame line that carries the window's title is the screen row above this one, so inner rows 0
// to 16 are screen rows 3 to 19.
constexpr int window_top = 3;

const std::string help_line = " F1 Help   F2 Diagnostics   F3 Logs   F12 Shell";

// Fixture for the full-screen tests. A test may put files into the sample node first, then starts
// the console, waits for a frame that shows what it expects, and checks positions in
// terminal->last_screen. Colours need window_cell, which captures again with the escape sequences
// kept.
class status_screen_test : public console_test {
protected:
    // Starts the console and waits until the status window shows a value in row 1.
    void start_screen(const console_launch &launch = {})
    {
        // ASSERT macros leave the enclosing function with a plain return, so the helpers that use
        // them have to stay void.
        ASSERT_TRUE(start_console(launch));
        // The title alone is not enough, because the checks that follow read rows of the window.
        // The label "Vorn contact" sits on inner row 12, so by then the contents are being drawn
        // as well as the frame.
        ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
            return screen_contains(screen, "Ondrela status") && screen_contains(screen, "Vorn contact");
        })) << terminal->screen_text();
    }

    // Turns inner window coordinates into screen ones: row 15, column 2 reads screen row 18 from
    // column 6. The offsets hold for an 80x24 terminal, and the row index is unchecked, so the
    // capture must reach that far down.
    std::string window_text(const std::vector<std::string> &screen, int row, int column, int width)
    {
        return line_columns(screen[static_cast<size_t>(window_top + row)], window_left + column, width);
    }

    // Waits until one row holds both label and value, and returns false if that does not happen in
    // time. Matching them on the same row keeps a value shown under another label from passing.
    // Both are substring matches, so a distinctive tail such as "aaaaZ" is enough.
    bool status_window_shows(const std::string &label, const std::string &value)
    {
        return terminal->wait_for([&](const std::vector<std::string> &screen) {
            for (int row = 0; row < 17; ++row) {
                std::string line = window_text(screen, row, 0, 72);
                if (line.find(label) != std::string::npos && line.find(value) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    // The colours drawn at an inner window cell.
    screen_cell window_cell(int row, int column)
    {
        // A fresh capture with escape sequences is needed here, since last_screen is compared as
        // plain text elsewhere and carries no colours. Wait for the expected state first, or the
        // cell may belong to an older frame.
        std::vector<std::string> screen = terminal->capture(true);
        std::vector<screen_cell> cells = parse_escaped_line(screen[static_cast<size_t>(window_top + row)]);
        return cells.at(static_cast<size_t>(window_left + column));
    }

    // Replaces the whole action file, so CODE and RECOVERY vanish again unless extra supplies
    // them. The extra text goes after the last line and must consist of complete KEY=value lines,
    // each with its newline. STARTED_SECONDS is what the time in stage counts from: an uptime of
    // 725 seconds gives 725 - 53 = 672, shown as 00:11:12.
    void write_action(const std::string &state, const std::string &extra = "",
                      const std::string &detail = "Writing image to /dev/sda")
    {
        write_world_file("status/action.env", "SCHEMA=1\nSTATE=" + state +
                                                  "\nSTARTED_SECONDS=53\nUPDATED_SECONDS=412\nDETAIL=" + detail +
                                                  "\nACTION=install\nTARGET=rocky-compute-9.4\n"
                                                  "PROGRESS_PERCENT=62\n" +
                                                  extra);
    }
};

// Row and column are inner window coordinates. The length of the text sets how many columns are
// compared, so trailing blanks count: a label padded to 13 characters covers columns 2 to 14,
// right up to the value at 15. An unpadded value such as "DHCP" says nothing about the cells after
// it.
struct expected_text {
    int row;
    int column;
    const char *text;
};

// What the operator sees for the sample node: every label and value at its place.
constexpr expected_text sample_screen[] = {
    {0, 2, "State        "},    {0, 15, "RUNNING                "},
    {0, 40, "In stage     "},   {0, 53, "00:11:12       "},
    {1, 2, "Activity     "},    {1, 15, "Writing image to /dev/sda"},
    {2, 2, "--------------------------------------------------------------------"},
    {3, 2, "Node         "},    {3, 15, "compute-017"},
    {4, 2, "Serial       "},    {4, 15, "VMW-4C4C4544-0042"},
    {5, 2, "--------------------------------------------------------------------"},
    {6, 2, "Interface    "},    {6, 15, "eth0                   "},
    {6, 40, "Link         "},   {6, 53, "up             "},
    {7, 2, "Method       "},    {7, 15, "DHCP"},
    {8, 2, "Address      "},    {8, 15, "10.20.3.17/16"},
    {9, 2, "MAC          "},    {9, 15, "52:54:00:3a:17:c2"},
    {10, 2, "--------------------------------------------------------------------"},
    {11, 2, "Vorn server  "},   {11, 15, "10.20.0.1:3001"},
    {12, 2, "Vorn contact "},   {12, 15, "Action received"},
    {13, 2, "--------------------------------------------------------------------"},
    {14, 2, "Action       "},   {14, 15, "Install assigned image"},
    {15, 2, "Target       "},   {15, 15, "rocky-compute-9.4"},
    {16, 2, "Progress     "},   {16, 15, "62%"},
};

TEST_F(status_screen_test, shows_every_row_of_the_sample_node_in_its_place)
{
    start_screen();
    // A reference to the terminal's own frame, so no wait may come between here and the checks, or
    // they would no longer describe one and the same screen.
    const std::vector<std::string> &screen = terminal->last_screen;
    for (const expected_text &expected : sample_screen) {
        std::string text = expected.text;
        EXPECT_EQ(window_text(screen, expected.row, expected.column, static_cast<int>(text.size())), text)
            << "window row " << expected.row << " column " << expected.column << "\n"
            << terminal->screen_text();
    }
    EXPECT_NE(screen[2].find("Ondrela status"), std::string::npos);
    // Product title at the top left; node title ending one column before the right edge.
    EXPECT_EQ(line_columns(screen[0], 0, 13), " Vorn Ondrela");
    // The title is 31 characters long, so it starts at column 79 - 31 = 48 and ends at 78. The
    // comparison takes one column more to prove that column 79 stays blank.
    std::string title = "compute-017 | VMW-4C4C4544-0042";
    EXPECT_EQ(line_columns(screen[0], 79 - static_cast<int>(title.size()), static_cast<int>(title.size()) + 1),
              title + " ");
    // The gap between both titles, columns 13 to 47, must be empty.
    EXPECT_EQ(trim_right(line_columns(screen[0], 13, 79 - 13 - static_cast<int>(title.size()))), "");
    EXPECT_EQ(trim_right(screen[23]), help_line);
}

// A value wider than its cell says it was cut: its end gives way to "..." (F2 shows it
// whole). One that fills the cell exactly is shown whole, without the marker.
TEST_F(status_screen_test, cuts_long_values_to_their_fields_and_marks_the_cut)
{
    std::string activity(70, 'a');
    activity[50] = 'Z';
    write_action("RUNNING", "", activity);
    start_screen();
    ASSERT_TRUE(status_window_shows("Activity", "aaaaZ...")) << terminal->screen_text();
    EXPECT_EQ(window_text(terminal->last_screen, 1, 15, 54), activity.substr(0, 51) + "...");
    EXPECT_EQ(window_text(terminal->last_screen, 1, 69, 2), "  ");

    std::string fitting(54, 'b');
    fitting[53] = 'Z';
    write_action("RUNNING", "", fitting);
    ASSERT_TRUE(status_window_shows("Activity", "bbbbZ")) << terminal->screen_text();
    EXPECT_EQ(window_text(terminal->last_screen, 1, 15, 54), fitting);
}

// The foreground is the terminal's colour number as it appears in the escape sequence: 31 is red,
// 32 green and 33 yellow.
struct severity_case {
    const char *state;
    int foreground;
};

class state_colour_test : public status_screen_test, public ::testing::WithParamInterface<severity_case> {};

TEST_P(state_colour_test, colours_the_state_value_by_severity)
{
    // Every state gets the same code and recovery text, RUNNING included, so a difference in
    // colour can come from the state alone.
    write_action(GetParam().state, "CODE=IMAGE_WRITE\nRECOVERY=Check the target disk\n");
    start_screen();
    ASSERT_TRUE(status_window_shows("State", GetParam().state)) << terminal->screen_text();
    // Inner column 15 is the first character of the state value; the label starts at column 2.
    screen_cell cell = window_cell(0, 15);
    EXPECT_EQ(cell.foreground, GetParam().foreground) << GetParam().state;
    EXPECT_EQ(cell.background, 47) << "light grey";
    // Only the value carries the colour set: the label beside it keeps the window's.
    EXPECT_NE(window_cell(0, 2).foreground, GetParam().foreground);
}

// The state doubles as the test name, which GoogleTest limits to letters, digits and underscores,
// and it must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(severities, state_colour_test,
                         ::testing::Values(severity_case{"RUNNING", 32}, severity_case{"DEGRADED", 33},
                                           severity_case{"FAILED", 31}),
                         [](const auto &info) { return std::string(info.param.state); });

// Follows one running console through RUNNING, FAILED and RUNNING again. Inner rows 15 and 16 hold
// Target and Progress in the first state and Error and Recovery in the second, so labels as well
// as values have to be redrawn.
TEST_F(status_screen_test, a_failure_recolours_the_state_and_switches_rows_fourteen_and_fifteen)
{
    start_screen();
    EXPECT_EQ(window_cell(0, 15).foreground, 32);
    write_action("FAILED", "CODE=IMAGE_WRITE\nRECOVERY=Check the target disk\n");
    // The recovery text is on the window's last row and appears for the failure alone, which makes
    // it a good sign that the new state has been drawn.
    ASSERT_TRUE(status_window_shows("Recovery", "Check the target disk")) << terminal->screen_text();
    const std::vector<std::string> &screen = terminal->last_screen;
    EXPECT_EQ(window_text(screen, 0, 15, 23), "FAILED                 ");
    EXPECT_EQ(window_text(screen, 15, 2, 13), "Error        ");
    // The error value is put together from CODE and DETAIL with a colon between them.
    EXPECT_EQ(trim_right(window_text(screen, 15, 15, 54)), "IMAGE_WRITE: Writing image to /dev/sda");
    EXPECT_EQ(window_text(screen, 16, 2, 13), "Recovery     ");
    EXPECT_EQ(window_cell(0, 15).foreground, 31);

    // Back to a shorter value: the padded field leaves nothing of the longer one behind.
    write_action("RUNNING");
    ASSERT_TRUE(status_window_shows("Progress", "62%")) << terminal->screen_text();
    // The error text had 38 characters and the target has 17, so 21 old characters would remain
    // without padding. The 30 characters of label and target plus 37 blanks cover columns 2 to 68,
    // the full width of the row.
    EXPECT_EQ(window_text(terminal->last_screen, 15, 2, 67), "Target       rocky-compute-9.4" + std::string(37, ' '));
    EXPECT_EQ(window_cell(0, 15).foreground, 32);
}

TEST_F(status_screen_test, rewrites_the_time_in_stage_on_every_pass)
{
    start_screen();
    // Only the uptime changes, not the action file, so the value has to be worked out anew: 3725 -
    // 53 = 3672 seconds, or 01:01:12.
    write_world_file("uptime", "3725.00 1320.17\n");
    EXPECT_TRUE(status_window_shows("In stage", "01:01:12")) << terminal->screen_text();
}

struct size_case {
    int columns;
    int lines;
};

// Each size misses 80x24 by one, once in columns and once in lines, so either shortfall on its own
// must lead to line mode.
class small_terminal_test : public status_screen_test, public ::testing::WithParamInterface<size_case> {};

TEST_P(small_terminal_test, falls_back_to_line_mode)
{
    console_launch launch;
    launch.columns = GetParam().columns;
    launch.lines = GetParam().lines;
    ASSERT_TRUE(start_console(launch));
    EXPECT_TRUE(terminal->wait_for_text("Vorn Ondrela | RUNNING | in stage 00:11:12")) << terminal->screen_text();
    EXPECT_TRUE(terminal->wait_for_text("Type shell and press Enter for maintenance.")) << terminal->screen_text();
    EXPECT_FALSE(screen_contains(terminal->last_screen, "Ondrela status"));
}

INSTANTIATE_TEST_SUITE_P(sizes, small_terminal_test, ::testing::Values(size_case{79, 24}, size_case{80, 23}),
                         [](const auto &info) {
                             return std::to_string(info.param.columns) + "x" + std::to_string(info.param.lines);
                         });

// Where the right-hand title lands: it ends at column W-2 and is at most W-20 (and at
// most 191) columns wide; a longer title is cut at its end.
struct title_case {
    // The three widths cover both limits: 80 and 120 columns give fields of 60 and 100 by the W-20
    // rule, while 300 would give 280 and is held to 191.
    int columns;
    int field_width;
};

class title_width_test : public status_screen_test, public ::testing::WithParamInterface<title_case> {};

TEST_P(title_width_test, draws_the_node_title_in_its_field)
{
    std::string serial;
    // Adds two characters per turn and stops at exactly 180. The running digits make a shifted
    // title differ from the expected one, which a row of equal letters would hide.
    for (int i = 0; serial.size() < 180; ++i) {
        serial += 'S';
        serial += static_cast<char>('0' + i % 10);
    }
    write_world_file("sys/class/dmi/id/product_serial", serial + "\n");
    // The prefix adds 14 characters to the serial's 180, and the sum of 194 is cut to 191. The
    // title thus fills even the widest field.
    std::string title = ("compute-017 | " + serial).substr(0, 191);
    console_launch launch;
    launch.columns = GetParam().columns;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Ondrela status")) << terminal->screen_text();
    const std::string &top = terminal->last_screen[0];
    int width = GetParam().field_width;
    // The field ends at column W-2, so it starts at W-1-width: 19 for both 80 and 120 columns, 108
    // for 300.
    int start = GetParam().columns - 1 - width;
    EXPECT_EQ(line_columns(top, start, width), title.substr(0, static_cast<size_t>(width)));
    EXPECT_EQ(line_columns(top, GetParam().columns - 1, 1), " ");
    EXPECT_EQ(trim_right(line_columns(top, 13, start - 13)), "");
    EXPECT_EQ(line_columns(top, 1, 12), "Vorn Ondrela");
}

INSTANTIATE_TEST_SUITE_P(widths, title_width_test,
                         ::testing::Values(title_case{80, 60}, title_case{120, 100}, title_case{300, 191}),
                         [](const auto &info) { return std::to_string(info.param.columns) + "_columns"; });

// A node without a name of its own is titled by its host name, cut to its field like
// every other text; the longest name the system allows (64 characters) is no exception.
struct host_name_case {
    // Used as the test name, because a host name may contain characters such as "-" that
    // GoogleTest does not accept there.
    const char *name;
    std::string host_name;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the host name instead of the raw
// bytes of the struct, so it has to stay in the same namespace as the type.
void PrintTo(const host_name_case &c, std::ostream *out)
{
    *out << c.host_name;
}

class host_name_title_test : public status_screen_test, public ::testing::WithParamInterface<host_name_case> {};

TEST_P(host_name_title_test, titles_a_node_without_a_name_by_its_host_name)
{
    std::string registration = read_file(world + "/status/registration.env");
    // Removes the whole line: 21 characters and the newline. If the sample's node name changes,
    // find returns npos and erase throws, so the test cannot carry on with the name still in
    // place.
    registration.erase(registration.find("NODE_NAME=compute-017\n"), 22);
    write_world_file("status/registration.env", registration);
    // Emptied so that nothing in the response can supply a name either.
    write_world_file("run/vorn-response.env", "");
    console_launch launch;
    // At 120 columns the title field is 100 wide. The longest title here takes 63 + 3 + 17 = 83,
    // so a missing character comes from the host name's own limit and not from the title's.
    launch.columns = 120;
    launch.host_name = GetParam().host_name;
    ASSERT_TRUE(start_console(launch));
    std::string title = GetParam().shown + " | VMW-4C4C4544-0042";
    int start = 119 - static_cast<int>(title.size());
    ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
        // Waits for the separator and serial, not for the full title, so a wrongly cut host name
        // shows up as a readable difference below instead of a timeout.
        return screen_contains(screen, "Ondrela status") && line_columns(screen[0], start, 100).find(" | VMW") != std::string::npos;
    })) << terminal->screen_text();
    EXPECT_EQ(line_columns(terminal->last_screen[0], start, static_cast<int>(title.size()) + 1), title + " ")
        << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(
    host_names, host_name_title_test,
    ::testing::Values(host_name_case{"short", "node-a", "node-a"},
                      host_name_case{"longest", std::string(60, 'h') + "1234", std::string(60, 'h') + "123"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(status_screen_test, a_short_title_is_right_aligned_on_a_wide_screen)
{
    console_launch launch;
    launch.columns = 300;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Ondrela status")) << terminal->screen_text();
    std::string title = "compute-017 | VMW-4C4C4544-0042";
    // The 31 characters occupy columns 268 to 298. They sit at the right end of the 191-column
    // field, which begins at 108, and the blank check below covers the unused part of it.
    int start = 298 - static_cast<int>(title.size()) + 1;
    EXPECT_EQ(line_columns(terminal->last_screen[0], start, static_cast<int>(title.size()) + 1), title + " ");
    EXPECT_EQ(trim_right(line_columns(terminal->last_screen[0], 13, start - 13)), "");
}

TEST_F(status_screen_test, sigterm_ends_the_screen_and_leaves_the_terminal_sane)
{
    start_screen();
    int pid = console_pid();
    // Must hold before the signal is sent: kill with 0 would hit the test's own process group, and
    // with -1 every process it may signal.
    ASSERT_GT(pid, 0);
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The form's one-second timer bounds the wait; allow for a loaded machine.
    EXPECT_EQ(wait_for_exit(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    std::string modes = read_file(directory + "/stty.txt");
    // Split into whole words because stty prints a mode that is off with a leading minus: a
    // substring search for "icanon" would also find "-icanon".
    std::set<std::string> words;
    std::istringstream stream(modes);
    for (std::string word; stream >> word;)
        words.insert(word);
    // The settings of an ordinary shell terminal: line editing, echo, signal keys, and the newline
    // translation for input and output.
    for (const char *mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"})
        EXPECT_TRUE(words.count(mode)) << mode << " in\n" << modes;
    EXPECT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        for (const std::string &line : screen) {
            // The whole line has to match, so the text must begin in column 0 with nothing of the
            // old screen left beside it.
            if (line == "console ended")
                return true;
        }
        return false;
    })) << terminal->screen_text();
}

// A stop is answered by every window at once: under its unit a stop that waited for the
// operator would end in systemd's SIGKILL, with the terminal never given back.
TEST_F(status_screen_test, a_stop_while_a_page_is_open_ends_at_once)
{
    start_screen();
    terminal->send_keys({"F1"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela help")) << terminal->screen_text();
    ASSERT_EQ(kill(console_pid(), SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(1s), 0);
    EXPECT_NE(read_file(directory + "/stty.txt").find(" icanon"), std::string::npos);
}

}  // namespace

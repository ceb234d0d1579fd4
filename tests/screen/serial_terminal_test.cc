// The console on a serial line that reports no window size: the terminal says 0 rows by
// 0 columns (TIOCGWINSZ), while the operator looks at an 80x24 display. The size then
// comes from COLUMNS and LINES, which the console defaults to 80 and 24 when unset.
#include <ostream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "test_world.h"

namespace {

using namespace std::chrono_literals;

const std::string help_line = " F1 Help   F2 Diagnostics   F3 Logs   F12 Shell";
const std::string line_mode_hint = "Type shell and press Enter for maintenance.";

std::string quoted(const std::string &text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

struct serial_case {
    const char *name;
    const char *columns;  // nullptr: unset, so the console's default applies
    const char *lines;
    bool full_screen;
};

// Names the case in test listings (the default prints the record's raw bytes).
void PrintTo(const serial_case &terminal_sizes, std::ostream *out)
{
    *out << terminal_sizes.name;
}

// An empty value counts as set, so the console leaves it alone; the screen library then
// finds no usable number and takes its own 80x24.
constexpr serial_case serial_cases[] = {
    {"sizes_unset", nullptr, nullptr, true},
    {"sizes_empty", "", "", true},
    {"columns_79", "79", "24", false},
    {"lines_23", "80", "23", false},
};

class serial_terminal_test : public console_test, public ::testing::WithParamInterface<serial_case> {
protected:
    // The console on an 80x24 tmux pane whose terminal is set to 0x0 just before it starts.
    bool start_on_zero_size_terminal(const serial_case &terminal_sizes)
    {
        std::string script = "#!/bin/sh\n";
        for (const status_input_entry &input : status_input_table)
            script += std::string("export ") + input.variable + "=" + quoted(world + "/" + std::string(input.world_path)) + "\n";
        script += "export TZ=UTC TERM=xterm\nunset COLUMNS LINES\n";
        if (terminal_sizes.columns)
            script += "export COLUMNS=" + quoted(terminal_sizes.columns) + "\n";
        if (terminal_sizes.lines)
            script += "export LINES=" + quoted(terminal_sizes.lines) + "\n";
        script += "stty rows 0 cols 0\n";
        script += "exec " + quoted(CONSOLE_BINARY) + "\n";
        write_file(directory + "/launch.sh", script);
        terminal = std::make_unique<tmux_session>(directory, 80, 24);
        return terminal->start("sh " + quoted(directory + "/launch.sh"));
    }

    // What the console's terminal reports as its size ("rows columns"), read from outside.
    std::string terminal_size()
    {
        std::string tty;
        run_program({"tmux", "-S", directory + "/tmux.sock", "display-message", "-p", "-t", "0", "#{pane_tty}"}, &tty);
        std::string size;
        run_program({"stty", "-F", trim_right(tty.substr(0, tty.find('\n'))), "size"}, &size);
        return trim_right(size.substr(0, size.find('\n')));
    }
};

TEST_P(serial_terminal_test, console_comes_up_on_a_terminal_without_a_size)
{
    const serial_case &terminal_sizes = GetParam();
    ASSERT_TRUE(start_on_zero_size_terminal(terminal_sizes));

    if (!terminal_sizes.full_screen) {
        ASSERT_TRUE(terminal->wait_for_text(line_mode_hint)) << terminal->screen_text();
        EXPECT_TRUE(screen_contains(terminal->last_screen, "Vorn Ondrela | RUNNING | in stage 00:11:12"))
            << terminal->screen_text();
        EXPECT_FALSE(screen_contains(terminal->last_screen, "Ondrela status")) << terminal->screen_text();
        EXPECT_EQ(terminal_size(), "0 0");
        return;
    }

    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Ondrela status") && screen_contains(screen, "62%") &&
               trim_right(screen[23]) == help_line;
    })) << terminal->screen_text();
    EXPECT_EQ(terminal_size(), "0 0") << "the screen came up while the terminal still reports no size";

    // Laid out for exactly 80x24: the 72x17 window centred, the title ending at column 78
    // and the help line on the last line.
    const std::vector<std::string> &screen = terminal->last_screen;
    EXPECT_EQ(line_columns(screen[2], 3, 1), "┌") << terminal->screen_text();
    EXPECT_EQ(line_columns(screen[2], 76, 1), "┐") << terminal->screen_text();
    EXPECT_EQ(line_columns(screen[20], 3, 1), "└") << terminal->screen_text();
    EXPECT_EQ(line_columns(screen[20], 76, 1), "┘") << terminal->screen_text();
    EXPECT_EQ(trim_right(line_columns(screen[0], 0, 80)),
              " Vorn Ondrela" + std::string(35, ' ') + "compute-017 | VMW-4C4C4544-0042");

    // The keys work: the help page opens and closes again.
    terminal->send_keys({"F1"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Ondrela help") &&
               trim_right(screen[23]) == " F1 Back   Esc Back   Up/Down Scroll";
    })) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Ondrela status") && !screen_contains(screen, "Ondrela help") &&
               trim_right(screen[23]) == help_line;
    })) << terminal->screen_text();
}

INSTANTIATE_TEST_SUITE_P(zero_size, serial_terminal_test, ::testing::ValuesIn(serial_cases),
                         [](const ::testing::TestParamInfo<serial_case> &info) { return std::string(info.param.name); });

}  // namespace

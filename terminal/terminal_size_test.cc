// The terminal's answer to the size question as it really arrives (after type-ahead, cut
// into pieces, or garbled), and the bounds on COLUMNS and LINES.
#include <gtest/gtest.h>
#include <string>

#include "terminal_size.h"

namespace {

struct report_case {
    const char *text;
    int found;
    int columns;
    int lines;
};

constexpr report_case report_cases[] = {
    {"\033[43;132R", 1, 132, 43},
    {"ab\033[24;80R", 1, 80, 24},           // keys typed before the answer
    {"\033[A\033[24;80R", 1, 80, 24},       // an arrow key before it
    {"\033[1000;1000R", 1, 1000, 1000},
    {"\033[24;80", 0, 0, 0},                // not complete yet
    {"\033[1001;80R", 0, 0, 0},             // beyond the bounds
    {"\033[0;80R", 0, 0, 0},
    {"\033[24;R", 0, 0, 0},
    {"\033[24x;80R", 0, 0, 0},
    {"\033[99999999999;80R", 0, 0, 0},      // no overflow into a plausible number
    {"24;80R", 0, 0, 0},
};

TEST(terminal_size, parses_the_cursor_position_report)
{
    for (const report_case &c : report_cases) {
        terminal_size size = {-1, -1};
        EXPECT_EQ(parse_cursor_report(c.text, &size), c.found) << testing::PrintToString(std::string(c.text));
        if (c.found) {
            EXPECT_EQ(size.columns, c.columns) << testing::PrintToString(std::string(c.text));
            EXPECT_EQ(size.lines, c.lines) << testing::PrintToString(std::string(c.text));
        } else {
            EXPECT_EQ(size.columns, -1) << "left alone on failure";
        }
    }
}

struct environment_case {
    const char *columns;
    const char *lines;
    int expected_columns;
    int expected_lines;
};

constexpr environment_case environment_cases[] = {
    {nullptr, nullptr, 80, 24}, {"", "", 80, 24},          {"132", "43", 132, 43},
    {"100000", "100000", 80, 24}, {"1000", "1000", 1000, 1000}, {"-80", "24", 80, 24},
    {"80 ", "24", 80, 24},       {"120", nullptr, 120, 24},   {"0", "0", 80, 24},
};

TEST(terminal_size, bounds_columns_and_lines_from_the_environment)
{
    for (const environment_case &c : environment_cases) {
        terminal_size size = size_from_environment(c.columns, c.lines);
        EXPECT_EQ(size.columns, c.expected_columns) << (c.columns ? c.columns : "unset");
        EXPECT_EQ(size.lines, c.expected_lines) << (c.lines ? c.lines : "unset");
    }
}

}  // namespace

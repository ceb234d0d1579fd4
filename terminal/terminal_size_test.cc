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
    const char *kept;  // what is left for the reader of the keys
};

constexpr report_case report_cases[] = {
    {"\033[43;132R", 1, 132, 43, ""},
    {"ab\033[24;80R", 1, 80, 24, "ab"},                // keys typed before the answer
    {"\033[A\033[24;80Rxy", 1, 80, 24, "\033[Axy"},   // an arrow key before it, keys after
    {"\033[1000;1000R", 1, 1000, 1000, ""},
    {"\033[24;80R\033[30;100R", 2, 100, 30, ""},       // doubled: the last one counts
    {"\033[1;2R", 0, 0, 0, "\033[1;2R"},               // Shift-F3, not a size
    {"\033[1;5R\033[24;80R", 1, 80, 24, "\033[1;5R"},  // Ctrl-F3 just before the answer
    {"\033[24;80", 0, 0, 0, "\033[24;80"},             // not complete yet
    {"\033[1001;80R", 0, 0, 0, "\033[1001;80R"},       // beyond the bounds
    {"\033[0;80R", 0, 0, 0, "\033[0;80R"},
    {"\033[24;R", 0, 0, 0, "\033[24;R"},
    {"\033[24x;80R", 0, 0, 0, "\033[24x;80R"},
    {"\033[99999999999;80R", 0, 0, 0, "\033[99999999999;80R"},  // no overflow into a plausible number
    {"24;80R", 0, 0, 0, "24;80R"},
};

TEST(terminal_size, takes_the_cursor_position_reports_out_of_the_keys)
{
    for (const report_case &c : report_cases) {
        std::string text = c.text;
        size_t length = text.size();
        terminal_size size = {-1, -1};
        EXPECT_EQ(take_cursor_reports(text.data(), &length, &size), c.found) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(text.substr(0, length), c.kept) << testing::PrintToString(std::string(c.text));
        if (c.found) {
            EXPECT_EQ(size.columns, c.columns) << testing::PrintToString(std::string(c.text));
            EXPECT_EQ(size.lines, c.lines) << testing::PrintToString(std::string(c.text));
        } else {
            EXPECT_EQ(size.columns, -1) << "left alone on failure";
        }
    }
}

TEST(terminal_size, tells_an_answer_that_is_still_arriving)
{
    for (const char *text : {"\033", "\033[", "\033[24", "\033[24;", "ab\033[24;8"})
        EXPECT_TRUE(ends_in_part_of_a_report(text)) << testing::PrintToString(std::string(text));
    for (const char *text : {"", "ab", "\033[24;80R", "\033[A", "24;80"})
        EXPECT_FALSE(ends_in_part_of_a_report(text)) << testing::PrintToString(std::string(text));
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

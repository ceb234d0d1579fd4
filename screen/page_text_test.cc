// The fixed help text, the cleaning of page texts and the status window's layout.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "status_screen.h"
#include "text_pages.h"

namespace {

TEST(help_text, has_41_lines_and_2034_characters_with_the_indented_blocks)
{
    std::string text = help_page_text;
    EXPECT_EQ(text.size(), 2034u);
    // A final line feed would make the split below add an empty last line.
    ASSERT_NE(text.back(), '\n');
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Ends the test on a mismatch, since the checks below index lines up to 37 directly.
    ASSERT_EQ(lines.size(), 41u);
    for (size_t number = 1; number <= lines.size(); ++number) {
        bool indented = (number >= 14 && number <= 19) || (number >= 25 && number <= 34) || number >= 38;
        EXPECT_EQ(lines[number - 1].rfind("  ", 0) == 0, indented) << "line " << number;
    }
    for (size_t number : {2, 4, 10, 12, 20, 22, 24, 35, 37})
        EXPECT_EQ(lines[number - 1], "") << "line " << number;
}

TEST(page_text, keeps_printable_text_and_line_feeds_only)
{
    struct clean_case {
        std::string text;
        size_t size;
        std::string expected;
    };
    // Tab and carriage return become spaces; escape, delete and the non-ASCII bytes vanish. Only
    // the escape byte itself goes, so "[31m" stays. The size counts the terminator: 4 leaves
    // "abc".
    const clean_case cases[] = {
        {"Identity\n\n  Node: x", 64, "Identity\n\n  Node: x"},
        {"a\tb\rc", 64, "a b c"},
        {"\x1b[31mred\x1b[0m.raw", 64, "[31mred[0m.raw"},
        {"caf\xc3\xa9\x7f\x01", 64, "caf"},
        {"abcdef", 4, "abc"},
        {"", 4, ""},
    };
    for (const clean_case &c : cases) {
        char destination[64];
        clean_page_text(destination, c.size, c.text.c_str());
        EXPECT_EQ(std::string(destination), c.expected);
    }
}

TEST(status_layout, fields_fit_the_window_and_never_exceed_54_columns)
{
    // One flag per cell, set by value fields only, so a second field on the same cell fails.
    bool used[17][72] = {};
    for (const status_screen_layout_entry &entry : status_screen_layout) {
        EXPECT_LE(entry.width, 54);
        EXPECT_LT(entry.label_column, entry.value_column);
        // The end is exclusive: a field 54 wide can start at column 16 at the latest.
        EXPECT_LE(entry.value_column + entry.width, 70);
        for (int column = entry.value_column; column < entry.value_column + entry.width; ++column) {
            EXPECT_FALSE(used[entry.screen_row][column]) << "overlap at row " << entry.screen_row;
            used[entry.screen_row][column] = true;
        }
    }
}

TEST(right_title, is_twenty_columns_narrower_than_the_screen_within_0_to_191)
{
    // 211 - 20 = 191 is the widest unclamped result; 212 would give 192 and is held at 191, and 19
    // would give -1 and is held at 0.
    const int cases[][2] = {{0, 0}, {19, 0}, {20, 0}, {21, 1}, {80, 60}, {211, 191}, {212, 191}, {300, 191}};
    for (const auto &c : cases)
        EXPECT_EQ(right_title_width(c[0]), c[1]) << c[0];
}

}  // namespace

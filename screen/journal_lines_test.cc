// The log window's line wrapping: entry texts cut into list lines of at most 68 columns.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "journal_lines.h"

namespace {

struct wrap_case {
    std::string text;
    std::vector<std::string> lines;
};

std::vector<std::string> wrap(const std::string &text)
{
    std::vector<std::string> lines;
    for_each_wrapped_line(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(wrapping, cuts_entry_texts_into_lines_of_at_most_68_columns)
{
    const std::string a68(68, 'a');
    const std::string b30(30, 'b');
    const wrap_case cases[] = {
        {"", {""}},
        {"short", {"short"}},
        {a68, {a68}},                                        // exactly fits
        {a68 + "x", {a68, "x"}},                             // no blank in reach: hard cut
        {a68 + " next", {a68, "next"}},                      // blank at the 69th character
        {"x " + std::string(66, 'y') + " z", {"x " + std::string(66, 'y'), "z"}},
        {"x " + std::string(68, 'y'), {"x", std::string(68, 'y')}},  // the blank after x is the last in reach
        {b30 + "     " + b30 + "   " + b30, {b30 + "     " + b30, b30}},  // blanks dropped at both sides
        {"c" + std::string(70, 'c'), {std::string(68, 'c'), "ccc"}},
        {"   " + std::string(70, 'c'), {"", std::string(68, 'c'), "cc"}},  // blanks at 1 and 2 are breaks
        {"trailing   ", {"trailing"}},
        {"   ", {""}},
        {std::string(140, 'd'), {std::string(68, 'd'), std::string(68, 'd'), "dddd"}},
    };
    for (const wrap_case &c : cases) {
        std::vector<std::string> lines = wrap(c.text);
        EXPECT_EQ(lines, c.lines) << "text: \"" << c.text << "\"";
        for (const std::string &line : lines) {
            EXPECT_LE(line.size(), journal_line_width);
            EXPECT_TRUE(line.empty() || line.back() != ' ');
        }
    }
}

}  // namespace

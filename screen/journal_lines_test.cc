// The log window's line wrapping: entry texts cut into list lines of at most 68 columns.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "journal_lines.h"

namespace {

struct wrap_case {
    std::string text;
    std::vector<std::string> lines;
};

// The parts one after the other (operator+ on literals trips a false overlap warning of
// the optimiser).
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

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
        {joined({a68, "x"}), {a68, "x"}},                             // no blank in reach: hard cut
        {joined({a68, " next"}), {a68, "next"}},                      // blank at the 69th character
        {joined({"x ", std::string(66, 'y'), " z"}), {joined({"x ", std::string(66, 'y')}), "z"}},
        {joined({"x ", std::string(68, 'y')}), {"x", std::string(68, 'y')}},  // the blank after x is the last in reach
        {joined({b30, "     ", b30, "   ", b30}), {joined({b30, "     ", b30}), b30}},  // blanks dropped at both sides
        {std::string(71, 'c'), {std::string(68, 'c'), "ccc"}},
        {joined({"   ", std::string(70, 'c')}), {"", std::string(68, 'c'), "cc"}},  // blanks at 1 and 2 are breaks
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

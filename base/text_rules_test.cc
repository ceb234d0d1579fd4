#include "text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct printable_case {
    const char *name;
    std::string source;
    size_t size;
    std::string expected;
};

TEST(copy_printable, applies_the_printable_rule_within_the_size)
{
    const printable_case cases[] = {
        {"controls become blanks or vanish", "A\tB\x1b" "C", 32, "A BC"},
        {"line ends become blanks", "a\r\nb", 32, "a  b"},
        {"utf-8 disappears whole", "caf\xc3\xa9!", 32, "caf!"},
        {"del and high bytes vanish", "x\x7fy\xffz", 32, "xyz"},
        {"cut at size minus one", "abcdef", 4, "abc"},
        {"dropped bytes take no room", "\x1b\x1b\x1b" "abc", 4, "abc"},
        {"size one holds only the nul", "abc", 1, ""},
    };
    for (const printable_case &c : cases) {
        char buffer[64];
        memset(buffer, '#', sizeof buffer);
        copy_printable(buffer, c.size, c.source.c_str());
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    }
}

TEST(copy_printable, size_zero_writes_nothing)
{
    char buffer[4] = {'#', '#', '#', '#'};
    copy_printable(buffer, 0, "abc");
    EXPECT_EQ(buffer[0], '#');
}

TEST(format_text, cuts_at_the_staging_buffer_then_filters)
{
    std::string long_text(500, 'x');
    char buffer[1000];
    format_text(buffer, sizeof buffer, "%s", long_text.c_str());
    EXPECT_EQ(strlen(buffer), 383u);

    format_text(buffer, 8, "%s=%d\x1b", "key", 42);
    EXPECT_STREQ(buffer, "key=42");
}

TEST(is_safe_name, accepts_only_name_characters)
{
    const std::pair<const char *, bool> cases[] = {
        {"eth0", true},   {"a-b.c:d_e", true}, {".", true},      {"..", true},
        {"", false},      {"a/b", false},      {"a b", false},   {"caf\xc3\xa9", false},
        {"tab\t", false}, {"x\x7f", false},
    };
    for (const auto &[text, safe] : cases)
        EXPECT_EQ(is_safe_name(text), safe) << text;
}

TEST(format_duration, renders_hours_and_days)
{
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "00:00:00"},
        {3725, "01:02:05"},
        {86399, "23:59:59"},
        {86400, "1d 00:00:00"},
        {90061, "1d 01:01:01"},
        {UINT64_MAX, "213503982334601d 07:00:15"},
    };
    for (const auto &[seconds, expected] : cases) {
        char buffer[32];
        format_duration(seconds, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, expected) << seconds;
    }
}

// Counts past the end are where substr would throw: here they take what there is.
TEST(cutting_text, takes_any_count)
{
    struct cut_case {
        std::string_view text;
        size_t count;
        std::string_view front;
        std::string_view rest;
    };
    const cut_case cases[] = {
        {"abc", 0, "", "abc"},
        {"abc", 2, "ab", "c"},
        {"abc", 3, "abc", ""},
        {"abc", 4, "abc", ""},
        {"abc", std::string_view::npos, "abc", ""},
        {"", 1, "", ""},
    };
    for (const cut_case &c : cases) {
        EXPECT_EQ(keep_front(c.text, c.count), c.front) << c.text << " " << c.count;
        EXPECT_EQ(drop_front(c.text, c.count), c.rest) << c.text << " " << c.count;
    }
}

TEST(cutting_text, prefix_and_suffix_longer_than_the_text_do_not_match)
{
    struct affix_case {
        std::string_view text;
        std::string_view affix;
        bool prefix;
        bool suffix;
    };
    const affix_case cases[] = {
        {"ppc64le", "ppc64", true, false},
        {"ondrela-x.service", ".service", false, true},
        {"arm", "arm", true, true},
        {"ar", "arm", false, false},
        {"", "", true, true},
        {"x", "", true, true},
        {"", "x", false, false},
    };
    for (const affix_case &c : cases) {
        EXPECT_EQ(has_prefix(c.text, c.affix), c.prefix) << c.text << " / " << c.affix;
        EXPECT_EQ(has_suffix(c.text, c.affix), c.suffix) << c.text << " / " << c.affix;
    }
}

}  // namespace

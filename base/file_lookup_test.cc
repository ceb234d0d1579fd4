#include "file_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "test_world.h"
#include "text_rules.h"

namespace {

class file_lookup : public ::testing::Test {
protected:
    test_world world;
};

TEST_F(file_lookup, read_first_line_takes_the_first_line_of_regular_files_only)
{
    world.write("empty", "");
    world.write("blank-first", "\nsecond\n");
    world.write("cr-inside", "one\rtwo\n");
    world.write("no-newline", "last");
    world.make_directory("dir");
    ASSERT_EQ(mkfifo(world.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(world.path("no-newline").c_str(), world.path("link").c_str()), 0);

    EXPECT_EQ(read_first_line(world.path("missing").c_str()), nullptr);
    EXPECT_EQ(read_first_line(world.path("empty").c_str()), nullptr);
    EXPECT_EQ(read_first_line(world.path("dir").c_str()), nullptr);
    EXPECT_EQ(read_first_line(world.path("fifo").c_str()), nullptr) << "a FIFO must not block";
    EXPECT_STREQ(read_first_line(world.path("blank-first").c_str()).get(), "");
    EXPECT_STREQ(read_first_line(world.path("cr-inside").c_str()).get(), "one");
    EXPECT_STREQ(read_first_line(world.path("no-newline").c_str()).get(), "last");
    EXPECT_STREQ(read_first_line(world.path("link").c_str()).get(), "last");
}

TEST_F(file_lookup, read_first_line_bounds_a_huge_line)
{
    world.write("huge", std::string(1 << 20, 'x'));
    unique_chars line = read_first_line(world.path("huge").c_str());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(strlen(line.get()), 64u * 1024);
}

TEST_F(file_lookup, read_line_into_filters_and_keeps_destination_on_failure)
{
    world.write("line", "a\tb\x1b[31mc\n");
    char buffer[32] = "kept";
    EXPECT_FALSE(read_line_into(world.path("missing").c_str(), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "kept");
    EXPECT_TRUE(read_line_into(world.path("line").c_str(), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "a b[31mc");
}

// read_line_into filters the line piece by piece; it must store exactly what the printable
// rule makes of read_first_line's line, wherever the line's end, its controls and the cut fall.
TEST_F(file_lookup, read_line_into_stores_the_printable_form_of_the_first_line)
{
    std::string controls;
    for (int i = 0; i < 1500; ++i)
        controls += i % 7 == 0 ? '\x1b' : static_cast<char>('a' + i % 26);
    const std::string contents[] = {
        "short\nsecond\n",
        std::string(511, 'x') + "\n",
        std::string(510, 'x') + "\r\n",
        std::string(1200, 'y') + "\rrest\n",
        controls + "\n",
        std::string(300, 'z') + std::string(1, '\0') + "after nul\n",
        std::string(70 * 1024, 'w'),
        "no newline at the end",
    };
    for (const std::string &content : contents) {
        world.write("line", content);
        unique_chars line = read_first_line(world.path("line").c_str());
        ASSERT_NE(line, nullptr);
        for (size_t size : {1, 2, 32, 161, 600, 2000, 70 * 1024}) {
            std::string expected(size, '\0');
            copy_printable(expected.data(), size, line.get());
            std::string stored(size, '#');
            ASSERT_TRUE(read_line_into(world.path("line").c_str(), stored.data(), size));
            EXPECT_STREQ(stored.c_str(), expected.c_str()) << content.substr(0, 20) << " into " << size;
        }
    }
}

struct env_case {
    const char *name;
    std::string content;
    std::string key;
    bool found;
    const char *value;
};

TEST_F(file_lookup, read_env_value_matches_key_and_equals_at_line_start)
{
    std::string long_key(511, 'K');
    std::string long_line_value(600, 'v');
    const env_case cases[] = {
        {"plain", "A=1\nKEY=value\n", "KEY", true, "value"},
        {"empty value", "KEY=\n", "KEY", true, ""},
        {"other case", "key=value\n", "KEY", false, "(kept)"},
        {"blank before equals", "KEY =value\n", "KEY", false, "(kept)"},
        {"blank before key", " KEY=value\n", "KEY", false, "(kept)"},
        {"first of two wins", "KEY=one\nKEY=two\n", "KEY", true, "one"},
        {"prefix key does not match", "KEYS=x\n", "KEY", false, "(kept)"},
        {"quotes removed once", "KEY=\"\"quoted\"\"\n", "KEY", true, "\"quoted\""},
        {"two quotes give empty", "KEY=\"\"\n", "KEY", true, ""},
        {"lone quote kept", "KEY=\"\n", "KEY", true, "\""},
        {"single quotes kept", "KEY='x'\n", "KEY", true, "'x'"},
        {"blanks kept, tab becomes blank", "KEY= a\tb \r\n", "KEY", true, " a b "},
        {"escape dropped", "KEY=red\x1b[31m!\n", "KEY", true, "red[31m!"},
        {"no trailing newline", "KEY=last", "KEY", true, "last"},
        {"key of 511 bytes rejected", long_key + "=x\n", long_key, false, "(kept)"},
        {"empty key rejected", "=x\n", "", false, "(kept)"},
        {"piece of a long line matches", "X=" + std::string(509, 'x') + "KEY=piece\n", "KEY", true, "piece"},
        {"long value cut to the piece", "KEY=" + long_line_value + "\n", "KEY", true, nullptr},
    };
    for (const env_case &c : cases) {
        world.write("env", c.content);
        char value[1024] = "(kept)";
        EXPECT_EQ(read_env_value(world.path("env").c_str(), c.key.c_str(), value, sizeof value), c.found) << c.name;
        if (c.value)
            EXPECT_STREQ(value, c.value) << c.name;
        else
            EXPECT_EQ(strlen(value), 511u - 4) << c.name;
    }
}

TEST_F(file_lookup, read_env_value_quoted_value_cut_by_size_keeps_opening_quote)
{
    world.write("env", "KEY=\"abcdefgh\"\n");
    char value[6];
    ASSERT_TRUE(read_env_value(world.path("env").c_str(), "KEY", value, sizeof value));
    EXPECT_STREQ(value, "\"abcd");
}

TEST_F(file_lookup, read_env_value_needs_a_regular_file)
{
    world.make_directory("dir.env");
    ASSERT_EQ(mkfifo(world.path("fifo.env").c_str(), 0600), 0);
    char value[16] = "(kept)";
    EXPECT_FALSE(read_env_value(world.path("dir.env").c_str(), "KEY", value, sizeof value));
    EXPECT_FALSE(read_env_value(world.path("fifo.env").c_str(), "KEY", value, sizeof value));
    EXPECT_STREQ(value, "(kept)");
}

TEST_F(file_lookup, read_colon_value_trims_and_takes_the_first_match)
{
    const env_case cases[] = {
        {"trimmed", "LPAR UUID:   abc \t\n", "LPAR UUID", true, "abc"},
        {"empty value", "VM00 UUID:\n", "VM00 UUID", true, ""},
        {"blank before colon", "VM00 UUID :x\n", "VM00 UUID", false, "(kept)"},
        {"key alone", "VM00 UUID\n", "VM00 UUID", false, "(kept)"},
        {"first wins", "K: 1\nK: 2\n", "K", true, "1"},
        {"no quote removal", "K: \"q\"\n", "K", true, "\"q\""},
    };
    for (const env_case &c : cases) {
        world.write("sysinfo", c.content);
        char value[64] = "(kept)";
        EXPECT_EQ(read_colon_value(world.path("sysinfo").c_str(), c.key.c_str(), value, sizeof value), c.found)
            << c.name;
        EXPECT_STREQ(value, c.value) << c.name;
    }
    char value[8] = "(kept)";
    EXPECT_FALSE(read_colon_value(world.path("sysinfo").c_str(), "K", value, 0));
    EXPECT_FALSE(read_colon_value(world.path("sysinfo").c_str(), "", value, sizeof value));
}

// Filler lines of 100 bytes, then the key's line starting at byte `offset`.
std::string key_line_at(size_t offset, const std::string &line)
{
    std::string filler(offset, 'x');
    for (size_t end = 99; end < offset; end += 100)
        filler[end] = '\n';
    filler[offset - 1] = '\n';
    return filler + line + "\n";
}

TEST_F(file_lookup, key_lookups_examine_the_first_mebibyte_only)
{
    constexpr size_t mebibyte = 1 << 20;
    struct scan_case {
        size_t offset;
        bool found;
    };
    for (const scan_case &c : {scan_case{mebibyte - 200, true}, scan_case{mebibyte - 1, true},
                               scan_case{mebibyte, false}, scan_case{mebibyte + 4096, false}}) {
        world.write("env", key_line_at(c.offset, "KEY=value"));
        world.write("colon", key_line_at(c.offset, "Key: value"));
        char value[16] = "(kept)";
        EXPECT_EQ(read_env_value(world.path("env").c_str(), "KEY", value, sizeof value), c.found) << c.offset;
        EXPECT_STREQ(value, c.found ? "value" : "(kept)") << c.offset;
        strcpy(value, "(kept)");
        EXPECT_EQ(read_colon_value(world.path("colon").c_str(), "Key", value, sizeof value), c.found) << c.offset;
        EXPECT_STREQ(value, c.found ? "value" : "(kept)") << c.offset;
    }
}

TEST_F(file_lookup, read_env_unsigned_accepts_whole_numbers_only)
{
    const std::pair<const char *, uint64_t> accepted[] = {
        {"5", 5}, {"+5", 5}, {" 5", 5}, {"-1", UINT64_MAX}, {"18446744073709551615", UINT64_MAX}, {"\"7\"", 7},
    };
    for (const auto &[text, number] : accepted) {
        world.write("env", std::string("N=") + text + "\n");
        uint64_t value = 0;
        EXPECT_TRUE(read_env_unsigned(world.path("env").c_str(), "N", &value)) << text;
        EXPECT_EQ(value, number) << text;
    }
    for (const char *text : {"5 ", "5x", "", "18446744073709551616", "x"}) {
        world.write("env", std::string("N=") + text + "\n");
        uint64_t value = 0;
        EXPECT_FALSE(read_env_unsigned(world.path("env").c_str(), "N", &value)) << text;
    }
}

TEST_F(file_lookup, read_uptime_seconds_takes_whole_seconds_of_the_first_field)
{
    const std::pair<const char *, uint64_t> cases[] = {
        {"12345.67 999.00\n", 12345}, {"not a number\n", 0}, {"-5.0 1\n", 0},
        {"nan 1\n", 0},               {"inf 1\n", UINT64_MAX}, {"1e30\n", UINT64_MAX},
    };
    for (const auto &[text, seconds] : cases) {
        world.write("uptime", text);
        EXPECT_EQ(read_uptime_seconds(world.path("uptime").c_str()), seconds) << text;
    }
    world.remove("uptime");
    EXPECT_EQ(read_uptime_seconds(world.path("uptime").c_str()), 0u);
}

TEST_F(file_lookup, list_directory_names_counts_regular_files_with_the_suffix)
{
    world.write("ext/one.raw", "");
    world.write("ext/two.raw", "");
    world.write("ext/other.img", "");
    world.write("ext/.raw", "");
    world.make_directory("ext/dir.raw");
    ASSERT_EQ(symlink(world.path("ext/one.raw").c_str(), world.path("ext/link.raw").c_str()), 0);

    char names[256];
    EXPECT_EQ(list_directory_names(world.path("ext").c_str(), ".raw", names, sizeof names), 2u);
    std::string listed(names);
    EXPECT_TRUE(listed == "one.raw, two.raw" || listed == "two.raw, one.raw") << listed;

    EXPECT_EQ(list_directory_names(world.path("missing").c_str(), ".raw", names, sizeof names), 0u);
    EXPECT_STREQ(names, "");
}

TEST_F(file_lookup, list_directory_names_counts_names_that_do_not_fit)
{
    world.write("ext/" + std::string(200, 'a') + ".raw", "");
    world.write("ext/b.raw", "");
    char names[16];
    EXPECT_EQ(list_directory_names(world.path("ext").c_str(), ".raw", names, sizeof names), 2u);
    EXPECT_STREQ(names, "b.raw");
}

TEST_F(file_lookup, list_directory_names_filters_names_for_the_screen)
{
    world.write("ext/evil\x1b[2J.raw", "");
    char names[64];
    EXPECT_EQ(list_directory_names(world.path("ext").c_str(), ".raw", names, sizeof names), 1u);
    EXPECT_STREQ(names, "evil[2J.raw");
}

}  // namespace

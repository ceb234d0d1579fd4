#include "cmdline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct cmdline_case {
    const char *cmdline;
    const char *key;
    bool found;
    const char *value;
};

TEST(find_cmdline_param, finds_the_first_key_value_word)
{
    const cmdline_case cases[] = {
        {"quiet vorn.console=plain", "vorn.console", true, "plain"},
        {"vorn.console vorn.console=plain", "vorn.console", true, "plain"},
        {"vorn.console", "vorn.console", false, "(kept)"},
        {"vorn.consoles=plain", "vorn.console", false, "(kept)"},
        {"vornd=a vornd=b", "vornd", true, "a"},
        {"vornd=", "vornd", true, ""},
        {"  vornd=x=y   z", "vornd", true, "x=y"},
        {"a\tvornd=x", "vornd", false, "(kept)"},
        {"vornd=\"two words\"", "vornd", true, "\"two"},
        {"destiny=a\x1b[2Jb", "destiny", true, "a[2Jb"},
        {"", "vornd", false, "(kept)"},
    };
    for (const cmdline_case &c : cases) {
        char value[64] = "(kept)";
        EXPECT_EQ(find_cmdline_param(c.cmdline, c.key, value, sizeof value), c.found) << c.cmdline;
        EXPECT_STREQ(value, c.value) << c.cmdline;
    }
}

TEST(find_cmdline_param, cuts_the_value_to_the_destination)
{
    char mode[16];
    ASSERT_TRUE(find_cmdline_param("vorn.console=plainplainplainplain", "vorn.console", mode, sizeof mode));
    EXPECT_STREQ(mode, "plainplainplain");
}

}  // namespace

/*
 * Holds the input table and the places that repeat it together, and checks how environment
 * variables relocate inputs. The first test reads documents and scripts under ONDRELA_SOURCE_DIR
 * and searches them for exact text, so a change of their layout fails it as surely as a wrong
 * default. The other two change the process environment and unset what they touched before they
 * end, so later tests in the process start without it.
 */
#include "status_inputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_world.h"

namespace {

// A file that cannot be opened gives an empty string, so it shows up as failed searches in the
// caller.
std::string source_file(const std::string &relative)
{
    std::ifstream in(std::string(ONDRELA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aaa" holds
// "aa" twice.
size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The manual, the README, the sample node's environment and the screenshot world each
// list the inputs; the table in the code is the one they must agree with, input for
// input and nothing more.
TEST(status_inputs, documents_and_sample_node_follow_the_table)
{
    const std::string readme = source_file("README.md");
    const std::string manual = source_file("man/vorn-ondrela-console.8");
    const std::string sample = source_file("examples/sample-node.env");
    const std::string screenshots = source_file("scripts/lib/screenshots/console-scenes.sh");
    for (const status_input_entry &entry : status_input_table) {
        std::string variable = entry.variable;
        std::string fallback = entry.fallback;
        // The default must be the column right after the variable, as in "| `VORN_SYS_ROOT` | /sys
        // |".
        EXPECT_NE(readme.find("| `" + variable + "` | " + fallback + " |"), std::string::npos) << variable;
        size_t manual_entry = manual.find(".B " + variable + "\n");
        // Must stop the test here, since substr throws when it is given npos as its start.
        ASSERT_NE(manual_entry, std::string::npos) << variable;
        // Cuts out the .B line and the one line after it: the inner find ends the first, the outer
        // find the second. The description must therefore stay on a single line that ends in, say,
        // ", default /sys".
        std::string described = manual.substr(manual_entry, manual.find('\n', manual.find('\n', manual_entry) + 1) -
                                                                manual_entry);
        EXPECT_TRUE(described.ends_with(", default " + fallback)) << described;
        // The two scripts are held to the place world_path gives the input under their own world
        // directory; the built-in default plays no part.
        EXPECT_NE(sample.find("export " + variable + "=\"$ondrela_world/" + std::string(world_path(entry.input)) + "\"\n"),
                  std::string::npos)
            << variable;
        EXPECT_NE(screenshots.find("export " + variable + "=$(quoted \"$world/" + std::string(world_path(entry.input)) + "\")"),
                  std::string::npos)
            << variable;
    }
    // The searches above find only what is missing. With all 11 inputs present, a twelfth entry
    // shows only as a count of 12.
    EXPECT_EQ(occurrences(readme, "| `VORN_"), status_input_count) << "README lists an input the code does not have";
    EXPECT_EQ(occurrences(manual, "\n.B VORN_"), status_input_count) << "the manual lists an input the code does not have";
    EXPECT_EQ(occurrences(sample, "export VORN_"), status_input_count) << "the sample sets an input the code does not have";
    EXPECT_EQ(occurrences(screenshots, "export VORN_"), status_input_count)
        << "the screenshot world sets an input the code does not have";
}

TEST(status_inputs, env_or_default_treats_empty_as_unset)
{
    setenv("ONDRELA_TEST_VARIABLE", "", 1);
    EXPECT_STREQ(env_or_default("ONDRELA_TEST_VARIABLE", "fallback"), "fallback");
    setenv("ONDRELA_TEST_VARIABLE", "set", 1);
    EXPECT_STREQ(env_or_default("ONDRELA_TEST_VARIABLE", "fallback"), "set");
    unsetenv("ONDRELA_TEST_VARIABLE");
    EXPECT_STREQ(env_or_default("ONDRELA_TEST_VARIABLE", "fallback"), "fallback");
}

TEST(status_inputs, a_variable_set_and_not_empty_relocates_its_input)
{
    for (const status_input_entry &entry : status_input_table) {
        unsetenv(entry.variable);
        EXPECT_STREQ(input_location(entry.input), entry.fallback) << entry.variable;
        setenv(entry.variable, "", 1);
        EXPECT_STREQ(resolve_status_inputs()[entry.input], entry.fallback) << entry.variable;
        setenv(entry.variable, "/elsewhere", 1);
        // Resolved anew after each setenv, because the result holds pointers into the environment
        // as it was at the time of the call.
        EXPECT_STREQ(resolve_status_inputs()[entry.input], "/elsewhere") << entry.variable;
        unsetenv(entry.variable);
    }
}

}  // namespace

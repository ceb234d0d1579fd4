// The sanitized run's leak check as the run sets it up (its LSAN_OPTIONS, the suppression
// file among them): what the screen library allocates for itself and never frees is let
// through, and a form that a window forgets to destroy still fails the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <ostream>
#include <string>

#include "file_text.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

const std::string leaked_form = LEAKED_FORM_PATH;

constexpr char down_key[] = "\033[B";
constexpr char f10_key[] = "\033[21~";

struct leak_case {
    const char *name;
    const char *mode;
    bool leaks;
};

constexpr leak_case leak_cases[] = {
    {"destroyed_form", "destroy", false},
    {"forgotten_form", "leak", true},
};

void PrintTo(const leak_case &check, std::ostream *out)
{
    *out << check.name;
}

// Every report the sanitizer wrote under prefix (it adds the process id).
std::string reports_at(const test_world &world, const std::string &prefix)
{
    std::string reports;
    DIR *directory = opendir(world.path("").c_str());
    if (directory == nullptr)
        return reports;
    while (dirent *entry = readdir(directory)) {
        if (std::string(entry->d_name).starts_with(prefix + "."))
            reports += read_file(world.path(entry->d_name));
    }
    closedir(directory);
    return reports;
}

class leak_check_test : public testing::TestWithParam<leak_case> {};

TEST_P(leak_check_test, reports_only_the_forms_we_forget)
{
    const leak_case &check = GetParam();
    const char *run_leak_options = getenv("LSAN_OPTIONS");
    const char *run_options = getenv("ASAN_OPTIONS");
    ASSERT_TRUE(run_leak_options != nullptr && std::string(run_leak_options).find("suppressions=") != std::string::npos &&
                run_options != nullptr)
        << "run by scripts/lib/hardening/sanitized-tests.sh, which sets the run's sanitizer options";
    test_world world;
    // The run's options, with this program's reports kept here: the leak it is meant
    // to report must not fail the run.
    std::string options = std::string(run_options) + ":log_path=" + world.path("report");
    pty_session program({"env", "TERM=xterm", "ASAN_OPTIONS=" + options,
                         "LSAN_OPTIONS=" + std::string(run_leak_options), leaked_form, check.mode});
    ASSERT_TRUE(program.wait_for("aaaaaaaaaa", 10000)) << program.output();
    // Scrolled down to the eleventh line: newt's text box drawing allocates on the way.
    for (int line = 0; line < 6; ++line)
        program.type(down_key);
    ASSERT_TRUE(program.wait_for("kkkkkkkkkk", 10000)) << program.output();
    program.type(f10_key);
    int status = program.wait_exit(30000);
    std::string reports = reports_at(world, "report");
    if (check.leaks) {
        EXPECT_NE(status, 0);
        EXPECT_NE(reports.find("LeakSanitizer: detected memory leaks"), std::string::npos) << reports;
        EXPECT_NE(reports.find(" in newtForm "), std::string::npos) << reports;
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(reports, "");
    }
}

INSTANTIATE_TEST_SUITE_P(forms, leak_check_test, testing::ValuesIn(leak_cases),
                         [](const testing::TestParamInfo<leak_case> &info) { return std::string(info.param.name); });

}  // namespace

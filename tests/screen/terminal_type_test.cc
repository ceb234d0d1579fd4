// The terminal type decides the mode before the screen library sees it: a type the
// terminal database knows gets the full screen, an unknown one line mode (the library
// would otherwise end the process from inside its start-up), and either way a stop
// ends the console with status 0 and the terminal as it was.
#include <csignal>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string line_mode_hint = "Type shell and press Enter for maintenance.";

struct term_case {
    const char *name;
    const char *term;  // nullptr: unset
    bool full_screen;
    // The type exists only in a private database named by TERMINFO (a copy of xterm's
    // entry), which the screen library reads as well.
    bool private_database = false;
};

void PrintTo(const term_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr term_case term_cases[] = {
    {"unknown", "alacritty", false},
    {"unknown_with_a_slash", "../x/xterm", false},
    {"empty_like_unset", "", true},
    {"unset", nullptr, true},
    {"dumb", "dumb", false},
    {"linux", "linux", true},
    {"vt220", "vt220", true},
    {"xterm_256color", "xterm-256color", true},
    {"own_database", "xterm-ondrela", true, true},
};

class terminal_type_test : public console_test, public ::testing::WithParamInterface<term_case> {};

TEST_P(terminal_type_test, chooses_the_mode_and_ends_cleanly)
{
    const term_case &c = GetParam();
    console_launch launch;
    if (c.private_database) {
        std::string source;
        for (const char *system : {"/usr/share/terminfo/x/xterm", "/lib/terminfo/x/xterm"}) {
            if (source.empty() && access(system, R_OK) == 0)
                source = system;
        }
        ASSERT_FALSE(source.empty()) << "no xterm entry in the terminfo database";
        ASSERT_EQ(mkdir((directory + "/terminfo").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((directory + "/terminfo/x").c_str(), 0755), 0);
        write_file(directory + "/terminfo/x/" + c.term, read_file(source));
        launch.environment.push_back("TERMINFO=" + directory + "/terminfo");
    }
    if (c.term)
        launch.environment.push_back(std::string("TERM=") + c.term);
    else
        launch.unset_term = true;
    ASSERT_TRUE(start_console(launch));
    int pid = console_pid();
    ASSERT_GT(pid, 0);

    if (c.full_screen) {
        ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
            return screen_contains(screen, "Ondrela status") && screen_contains(screen, "62%");
        })) << terminal->screen_text();
    } else {
        ASSERT_TRUE(terminal->wait_for_text(line_mode_hint)) << terminal->screen_text();
        EXPECT_TRUE(screen_contains(terminal->last_screen, "Vorn Ondrela | RUNNING")) << terminal->screen_text();
        EXPECT_FALSE(screen_contains(terminal->last_screen, "Unknown terminal")) << terminal->screen_text();
    }
    EXPECT_EQ(wait_for_exit(100ms), -1) << "the console keeps running";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(5s), 0) << terminal->screen_text();
    EXPECT_EQ(read_file(directory + "/stty.txt"), read_file(directory + "/stty-before.txt"));
}

INSTANTIATE_TEST_SUITE_P(term_values, terminal_type_test, ::testing::ValuesIn(term_cases),
                         [](const ::testing::TestParamInfo<term_case> &info) { return std::string(info.param.name); });

}  // namespace

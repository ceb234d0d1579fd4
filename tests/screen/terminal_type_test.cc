// The terminal type decides the mode before the screen library sees it: a type the
// terminal database knows gets the full screen, an unknown one line mode (the library
// would otherwise end the process from inside its start-up), and either way a stop
// ends the console with status 0 and the terminal as it was.
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string line_mode_hint = "Type shell and press Enter for maintenance.";

// The type exists only in a private database named by TERMINFO, which the screen
// library reads as well: a copy of xterm's entry, one that the library cannot load, or
// one compiled from source with the database's own compiler. Or the type is one of the
// full system database that the node carries (installed), which must be there.
enum class database { system, installed, copy, truncated, junk_body, fifo, compiled };

struct term_case {
    const char *name;
    const char *term;  // nullptr: unset
    bool full_screen;
    database entry = database::system;
    const char *source = nullptr;  // terminfo source of a compiled entry
};

void PrintTo(const term_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr term_case term_cases[] = {
    {"unknown", "vorn-unknown-terminal", false},
    {"unknown_with_a_slash", "../x/xterm", false},
    {"empty_like_unset", "", true},
    {"unset", nullptr, true},
    {"dumb", "dumb", false},
    {"linux", "linux", true},
    {"vt220", "vt220", true},
    {"xterm_256color", "xterm-256color", true},
    {"own_database", "xterm-ondrela", true, database::copy},
    // Entries that pass a look at their first bytes but that the library would refuse
    // (and end the process over), or that would block the start: line mode.
    {"truncated_entry", "xterm-ondrela", false, database::truncated},
    {"junk_after_the_magic_number", "xterm-ondrela", false, database::junk_body},
    {"fifo_as_entry", "xterm-ondrela", false, database::fifo},
    // Types that print line by line: the library cannot start a screen without clearing
    // it and addressing the cursor, and ends the process (a restart loop under the unit).
    {"glass_teletype_without_cursor_addressing", "glasstty", false, database::installed},
    {"without_cursor_addressing_or_clear", "9term", false, database::installed},
    {"own_entry_without_cursor_addressing", "xterm-ondrela", false, database::compiled,
     "xterm-ondrela|xterm without cursor addressing, cup@, use=xterm,\n"},
    {"own_entry_without_clear", "xterm-ondrela", false, database::compiled,
     "xterm-ondrela|xterm without clear, clear@, use=xterm,\n"},
    // A number above 32767 makes the compiler write 32-bit numbers, which moves the
    // string section: with both capabilities the full screen, without one line mode.
    {"own_entry_with_32_bit_numbers", "xterm-ondrela", true, database::compiled,
     "xterm-ondrela|xterm with direct colour, colors#0x1000000, use=xterm,\n"},
    {"own_entry_with_32_bit_numbers_without_cursor_addressing", "xterm-ondrela", false, database::compiled,
     "xterm-ondrela|xterm with direct colour without cursor addressing, colors#0x1000000, cup@, use=xterm,\n"},
};

// Compiles the case's source into the private database; false when the compiler failed.
bool compile_entry(const std::string &root, const term_case &c)
{
    std::string source = root + "/../entry.src";
    write_file(source, c.source);
    child_process compiler;
    if (!compiler.start({"tic", "-x", "-o", root, source}, {}))
        return false;
    return compiler.wait_exit(30000, true) == 0;
}

// Writes the private database for the case; its directory for TERMINFO.
std::string write_database(const std::string &directory, const term_case &c, const std::string &xterm_entry)
{
    std::string root = directory + "/terminfo";
    std::filesystem::create_directories(root + "/x");
    std::string entry = root + "/x/" + c.term;
    switch (c.entry) {
    case database::system:
    case database::installed:
        break;
    case database::copy:
        write_file(entry, xterm_entry);
        break;
    case database::truncated:
        write_file(entry, xterm_entry.substr(0, 40));
        break;
    case database::junk_body:
        write_file(entry, xterm_entry.substr(0, 2) + std::string(3000, '\xff'));
        break;
    case database::fifo:
        mkfifo(entry.c_str(), 0644);
        break;
    case database::compiled:
        if (!compile_entry(root, c))
            return "";
        break;
    }
    return root;
}

class terminal_type_test : public console_test, public ::testing::WithParamInterface<term_case> {};

TEST_P(terminal_type_test, chooses_the_mode_and_ends_cleanly)
{
    const term_case &c = GetParam();
    console_launch launch;
    if (c.entry != database::system && c.entry != database::installed) {
        std::string source;
        for (const char *system : {"/usr/share/terminfo/x/xterm", "/lib/terminfo/x/xterm"}) {
            if (source.empty() && access(system, R_OK) == 0)
                source = system;
        }
        ASSERT_FALSE(source.empty()) << "no xterm entry in the terminfo database";
        std::string root = write_database(directory, c, read_file(source));
        ASSERT_FALSE(root.empty()) << "tic could not compile " << c.source;
        launch.environment.push_back("TERMINFO=" + root);
    } else if (c.entry == database::installed) {
        std::string path = std::string("/usr/share/terminfo/") + c.term[0] + "/" + c.term;
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << path << " is missing (Debian's ncurses-term)";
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

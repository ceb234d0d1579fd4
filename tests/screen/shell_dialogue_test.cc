// F12: the confirmation, the maintenance shell at its fixed path (replaced inside a
// private mount namespace) and the screen after it.
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

// Records what it inherited, shows itself, reads one line in cooked mode, exits with 3.
const std::string test_shell = R"(#!/bin/sh
env > "$ONDRELA_TEST_DIR/shell-env.txt"
echo "TEST SHELL RUNNING"
printf 'type done: '
read answer
echo "$answer" > "$ONDRELA_TEST_DIR/shell-answer.txt"
exit 3
)";

const std::string question = "Open a root maintenance shell?";

class shell_dialogue_test : public console_test {
protected:
    void start_screen(const console_launch &launch)
    {
        ASSERT_TRUE(start_console(launch));
        ASSERT_TRUE(status_screen_complete()) << terminal->screen_text();
    }

    // The whole status window is on the screen and nothing covers it.
    bool status_screen_complete()
    {
        return terminal->wait_for([](const std::vector<std::string> &screen) {
            for (const char *text : {"Ondrela status", "State        RUNNING", "Node         compute-017",
                                     "MAC          52:54:00:3a:17:c2", "Vorn contact Action received",
                                     "Progress     62%", "compute-017 | VMW-4C4C4544-0042",
                                     " F1 Help   F2 Diagnostics   F3 Logs   F12 Shell"}) {
                if (!screen_contains(screen, text))
                    return false;
            }
            return !screen_contains(screen, "Maintenance shell") && !screen_contains(screen, "TEST SHELL");
        });
    }

    void ask()
    {
        terminal->send_keys({"F12"});
        ASSERT_TRUE(terminal->wait_for_text(question)) << terminal->screen_text();
        EXPECT_TRUE(screen_contains(terminal->last_screen, "Maintenance shell"));
        EXPECT_TRUE(screen_contains(terminal->last_screen, "Open"));
        EXPECT_TRUE(screen_contains(terminal->last_screen, "Cancel"));
    }

    bool shell_ran() { return !read_file(directory + "/shell-env.txt").empty(); }
};

class shell_declined_test : public shell_dialogue_test,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(shell_declined_test, starts_no_shell_and_repaints_the_screen)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = test_shell;
    start_screen(launch);
    ask();
    terminal->send_keys(GetParam());
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();
    EXPECT_FALSE(shell_ran());
}

INSTANTIATE_TEST_SUITE_P(answers, shell_declined_test,
                         ::testing::Values(std::vector<std::string>{"Tab", "Enter"},
                                           std::vector<std::string>{"Escape"}),
                         [](const auto &info) { return info.param.size() == 1 ? "Escape" : "Cancel"; });

TEST_F(shell_dialogue_test, a_missing_shell_is_reported_over_the_restored_screen)
{
    console_launch launch;
    launch.private_shell_dir = true;
    start_screen(launch);
    ask();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("opened: No such file or directory")) << terminal->screen_text();
    const std::vector<std::string> &screen = terminal->last_screen;
    EXPECT_TRUE(screen_contains(screen, "The maintenance shell could not be"));
    EXPECT_TRUE(screen_contains(screen, "Close"));
    EXPECT_FALSE(screen_contains(screen, question));
    // The status window is back around the message.
    EXPECT_TRUE(screen_contains(screen, "Ondrela status"));
    EXPECT_TRUE(screen_contains(screen, "Progress     62%"));
    EXPECT_TRUE(screen_contains(screen, "compute-017 | VMW-4C4C4544-0042"));
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();
}

TEST_F(shell_dialogue_test, the_shell_gets_a_normal_terminal_and_the_screen_comes_back_whole)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = test_shell;
    launch.unset_term = true;
    start_screen(launch);
    ask();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("type done:")) << terminal->screen_text();
    terminal->type_text("done");
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();
    EXPECT_EQ(read_file(directory + "/shell-answer.txt"), "done\n");

    // The terminal defaults given before the screen started reach the shell; the size is
    // the terminal's own, not a default of the console's.
    std::string environment = read_file(directory + "/shell-env.txt");
    for (const char *setting : {"\nTERM=xterm\n", "\nNEWT_NOFLOWCTRL=1\n"})
        EXPECT_NE(("\n" + environment).find(setting), std::string::npos) << setting << "in\n" << environment;
    for (const char *name : {"\nCOLUMNS=", "\nLINES="})
        EXPECT_EQ(("\n" + environment).find(name), std::string::npos) << name << "in\n" << environment;
}

TEST_F(shell_dialogue_test, a_stop_during_the_shell_ends_the_console_after_it)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = test_shell;
    start_screen(launch);
    ask();
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("type done:")) << terminal->screen_text();
    ASSERT_EQ(kill(console_pid(), SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(1s), -1) << "the shell keeps the console waiting";
    terminal->type_text("done");
    terminal->send_keys({"Enter"});
    EXPECT_EQ(wait_for_exit(5s), 0);
    EXPECT_EQ(read_file(directory + "/shell-answer.txt"), "done\n");
    EXPECT_NE(read_file(directory + "/stty.txt").find(" icanon"), std::string::npos);
}

// A shell stopped by job control never leaves the console waiting for good: it goes on,
// and the whole screen is back within two seconds of the shell's end.
struct stopped_shell_case {
    const char *name;
    std::string shell_script;
    std::vector<std::string> stop_keys;  // sent once the shell waits
};

void PrintTo(const stopped_shell_case &c, std::ostream *out)
{
    *out << c.name;
}

const stopped_shell_case stopped_shell_cases[] = {
    {"ctrl_z_at_the_prompt", test_shell, {"C-z"}},
    {"sigstop_from_inside",
     "#!/bin/sh\nkill -STOP $$\nprintf 'type done: '\nread answer\n"
     "echo \"$answer\" > \"$ONDRELA_TEST_DIR/shell-answer.txt\"\n",
     {}},
};

class stopped_shell_test : public shell_dialogue_test, public ::testing::WithParamInterface<stopped_shell_case> {};

TEST_P(stopped_shell_test, goes_on_and_the_screen_returns_after_it)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = GetParam().shell_script;
    start_screen(launch);
    ask();
    terminal->send_keys({"Enter"});
    if (!GetParam().stop_keys.empty()) {
        ASSERT_TRUE(terminal->wait_for_text("type done:")) << terminal->screen_text();
        terminal->send_keys(GetParam().stop_keys);
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(terminal->wait_for_text("type done:", 2s)) << terminal->screen_text();
    auto typed = std::chrono::steady_clock::now();
    terminal->type_text("done");
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 2s);
    EXPECT_EQ(read_file(directory + "/shell-answer.txt"), "done\n");
}

INSTANTIATE_TEST_SUITE_P(stops, stopped_shell_test, ::testing::ValuesIn(stopped_shell_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A shell that leaves the terminal raw, without echo, non-blocking and its output
// suspended (as Ctrl-S or tcflow leave it): the screen comes back whole, and a stop
// afterwards leaves the terminal exactly as the console found it.
TEST_F(shell_dialogue_test, a_shell_that_leaves_the_terminal_raw_changes_nothing_for_the_console)
{
    console_launch launch;
    launch.private_shell_dir = true;
    launch.shell_script = "#!/bin/sh\nstty raw -echo\n"
                          "perl -MFcntl -e 'fcntl(STDIN, F_SETFL, O_NONBLOCK) or die'\n"
                          "echo TEST SHELL LEFT IT RAW\n"
                          "perl -MPOSIX -e 'POSIX::tcflow(1, POSIX::TCOOFF) or die'\n";
    start_screen(launch);
    ask();
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();
    // Still reading keys, and blocking on them: F12 asks again and waits for the answer.
    ask();
    terminal->send_keys({"Escape"});
    EXPECT_TRUE(status_screen_complete()) << terminal->screen_text();

    ASSERT_EQ(kill(console_pid(), SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(5s), 0);
    std::string before = read_file(directory + "/stty-before.txt");
    EXPECT_NE(before.find("speed"), std::string::npos) << before;
    EXPECT_EQ(read_file(directory + "/stty.txt"), before);
}

}  // namespace

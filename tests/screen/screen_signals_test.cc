// SIGINT, SIGTERM and SIGHUP reaching the full screen in each of its windows: every window
// closes at once and the console ends with status 0; only the maintenance shell keeps it
// waiting until the shell has ended. The terminal is left exactly as it was found. SIGTERM on the main
// window, on the help page and during the shell is in status_screen_test and
// shell_dialogue_test; this table holds every other pair.
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console_fixture.h"
#include "pty_session.h"

namespace {

using namespace std::chrono_literals;

const std::string test_shell = R"(#!/bin/sh
echo "TEST SHELL RUNNING"
printf 'type done: '
read answer
exit 0
)";

enum class screen_state { main_window, help_page, diagnostics_page, journal_viewer, shell_question, shell_running,
                          shell_failed_message };

struct state_case {
    const char *name;
    screen_state state;
    const char *shown;        // text on the screen in that state
    bool waits_for_operator;  // the console ends only after the operator has left it
};

constexpr state_case states[] = {
    {"main_window", screen_state::main_window, "Ondrela status", false},
    {"help_page", screen_state::help_page, "Ondrela help", false},
    {"diagnostics_page", screen_state::diagnostics_page, "Ondrela diagnostics", false},
    {"journal_viewer", screen_state::journal_viewer, "Ondrela logs", false},
    {"shell_question", screen_state::shell_question, "Open a root maintenance shell?", false},
    {"shell_running", screen_state::shell_running, "type done:", true},
    {"shell_failed_message", screen_state::shell_failed_message, "opened: No such file or directory", false},
};

struct signal_case {
    const char *name;
    int number;
};

constexpr signal_case signals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

struct stop_case {
    state_case state;
    signal_case signal;
};

void PrintTo(const stop_case &c, std::ostream *out)
{
    *out << c.signal.name << " on " << c.state.name;
}

std::vector<stop_case> stop_cases()
{
    std::vector<stop_case> cases;
    for (const state_case &state : states) {
        for (const signal_case &signal : signals) {
            bool covered_elsewhere = signal.number == SIGTERM && (state.state == screen_state::main_window ||
                                                                  state.state == screen_state::help_page ||
                                                                  state.state == screen_state::shell_running);
            if (!covered_elsewhere)
                cases.push_back({state, signal});
        }
    }
    return cases;
}

class screen_stop_test : public console_test, public ::testing::WithParamInterface<stop_case> {
protected:
    void open_state(screen_state state)
    {
        ASSERT_TRUE(terminal->wait_for_text("Vorn contact")) << terminal->screen_text();
        switch (state) {
        case screen_state::main_window:
            return;
        case screen_state::help_page:
            return terminal->send_keys({"F1"});
        case screen_state::diagnostics_page:
            return terminal->send_keys({"F2"});
        case screen_state::journal_viewer:
            return terminal->send_keys({"F3"});
        case screen_state::shell_question:
            return terminal->send_keys({"F12"});
        case screen_state::shell_running:
        case screen_state::shell_failed_message:
            terminal->send_keys({"F12"});
            ASSERT_TRUE(terminal->wait_for_text("Open a root maintenance shell?")) << terminal->screen_text();
            return terminal->send_keys({"Enter"});
        }
    }

    // What the operator does to leave the shell that holds the console.
    void end_the_shell()
    {
        terminal->type_text("done");
        terminal->send_keys({"Enter"});
    }
};

TEST_P(screen_stop_test, ends_at_once_and_restores_the_terminal)
{
    const state_case &state = GetParam().state;
    console_launch launch;
    launch.private_journal = true;  // the viewer never reads the test machine's journal
    launch.private_shell_dir = true;
    if (state.state != screen_state::shell_failed_message)
        launch.shell_script = test_shell;
    ASSERT_TRUE(start_console(launch));
    int pid = console_pid();
    ASSERT_GT(pid, 0);
    open_state(state.state);
    ASSERT_TRUE(terminal->wait_for_text(state.shown)) << terminal->screen_text();

    ASSERT_EQ(kill(pid, GetParam().signal.number), 0);
    if (state.waits_for_operator) {
        EXPECT_EQ(wait_for_exit(1500ms), -1) << "the shell keeps the console until it ends";
        EXPECT_TRUE(screen_contains(terminal->capture(), state.shown)) << terminal->screen_text();
        end_the_shell();
        EXPECT_EQ(wait_for_exit(5s), 0) << terminal->screen_text();
    } else {
        EXPECT_EQ(wait_for_exit(1s), 0) << terminal->screen_text();
    }

    std::string before = read_file(directory + "/stty-before.txt");
    EXPECT_NE(before.find("speed"), std::string::npos) << before;
    EXPECT_EQ(read_file(directory + "/stty.txt"), before);
    // The next program's output starts at the left edge, line by line.
    EXPECT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        for (const std::string &line : screen) {
            if (line == "console ended")
                return true;
        }
        return false;
    })) << terminal->screen_text();
    if (state.state == screen_state::shell_question) {
        EXPECT_FALSE(screen_contains(terminal->last_screen, "TEST SHELL RUNNING")) << "Escape answered no";
    }
}

INSTANTIATE_TEST_SUITE_P(states_and_signals, screen_stop_test, ::testing::ValuesIn(stop_cases()),
                         [](const auto &info) {
                             return std::string(info.param.signal.name) + "_" + info.param.state.name;
                         });

}  // namespace

namespace {

// Signals that end the console: the terminal gets its settings and display modes back
// before the signal's own action ends the process, so the shell's status still tells
// which signal it was.
struct fatal_case {
    const char *name;
    int number;
    bool plain;  // line mode instead of the full screen
};

void PrintTo(const fatal_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr fatal_case fatal_cases[] = {
    {"SIGQUIT", SIGQUIT, false}, {"SIGUSR1", SIGUSR1, false}, {"SIGUSR2", SIGUSR2, false},
    {"SIGALRM", SIGALRM, false}, {"SIGPIPE", SIGPIPE, false}, {"SIGABRT", SIGABRT, false},
#ifndef SCREEN_SOAK_SANITIZED
    // In a sanitized build the checker's own handler reports a fault signal.
    {"SIGSEGV", SIGSEGV, false},
#endif
    {"SIGQUIT_line_mode", SIGQUIT, true},
};

class fatal_signal_test : public console_test, public ::testing::WithParamInterface<fatal_case> {};

TEST_P(fatal_signal_test, restores_the_terminal_and_ends_by_the_signal)
{
    const fatal_case &c = GetParam();
    int pid = start_console_showing_status(c.plain);
    ASSERT_GT(pid, 0);

    ASSERT_EQ(kill(pid, c.number), 0);
    EXPECT_EQ(wait_for_exit(5s), 128 + c.number) << terminal->screen_text();

    std::string before = read_file(directory + "/stty-before.txt");
    EXPECT_NE(before.find("speed"), std::string::npos) << before;
    EXPECT_EQ(read_file(directory + "/stty.txt"), before);
    // Back on the normal screen with a visible cursor: the next program's output starts
    // at the left edge and the status window is gone.
    ASSERT_TRUE(terminal->wait_for_text("console ended")) << terminal->screen_text();
    EXPECT_TRUE(screen_contains(terminal->last_screen, "console ended"));
    bool at_left_edge = false;
    for (const std::string &line : terminal->last_screen)
        at_left_edge = at_left_edge || line.rfind("console ended", 0) == 0;
    EXPECT_TRUE(at_left_edge) << terminal->screen_text();
    EXPECT_FALSE(screen_contains(terminal->last_screen, "Ondrela status")) << terminal->screen_text();
    std::string cursor;
    run_program({"tmux", "-S", directory + "/tmux.sock", "display-message", "-p", "-t", "0", "#{cursor_flag}"},
                &cursor);
    EXPECT_EQ(cursor, "1\n") << "the cursor is shown again";
}

INSTANTIATE_TEST_SUITE_P(fatal_signals, fatal_signal_test, ::testing::ValuesIn(fatal_cases),
                         [](const ::testing::TestParamInfo<fatal_case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A terminal that takes no more output (a stuck serial line, a remote console that
// stopped reading) holds no signal up, in either mode: a stop ends the console within a
// second with status 0, a fatal signal by that signal, and nothing blocks on the way out.
struct blocked_case {
    const char *name;
    int number;
    bool plain;
    int status;  // as the shell reports it
};

void PrintTo(const blocked_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr blocked_case blocked_cases[] = {
    {"SIGTERM", SIGTERM, false, 0},          {"SIGINT", SIGINT, false, 0},
    {"SIGHUP", SIGHUP, false, 0},            {"SIGQUIT", SIGQUIT, false, 128 + SIGQUIT},
    {"SIGUSR1", SIGUSR1, false, 128 + SIGUSR1},
    {"SIGTERM_line_mode", SIGTERM, true, 0}, {"SIGQUIT_line_mode", SIGQUIT, true, 128 + SIGQUIT},
};

class blocked_output_test : public console_test, public ::testing::WithParamInterface<blocked_case> {};

TEST_P(blocked_output_test, ends_within_a_second)
{
    const blocked_case &c = GetParam();
    int pid = start_console_showing_status(c.plain);
    ASSERT_GT(pid, 0);
    std::string tty = terminal->pane_tty();
    ASSERT_TRUE(hold_terminal_output(tty, true));
    // A change to show: the console's next write blocks.
    write_world_file("status/action.env", "SCHEMA=1\nSTATE=RUNNING\nSTARTED_SECONDS=53\nUPDATED_SECONDS=412\n"
                                          "DETAIL=Writing image to /dev/sdb\nACTION=install\n");
    std::this_thread::sleep_for(1500ms);

    ASSERT_EQ(kill(pid, c.number), 0);
    EXPECT_EQ(wait_for_exit(1s), c.status);
    hold_terminal_output(tty, false);
}

INSTANTIATE_TEST_SUITE_P(signals, blocked_output_test, ::testing::ValuesIn(blocked_cases),
                         [](const ::testing::TestParamInfo<blocked_case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The redraw key does the same in every window when the console leads its terminal's
// foreground group, as under its unit: whatever another program wrote behind the
// console's back is painted over, and the window stays open and whole.
constexpr window_case redraw_cases[] = {
    {"status_window", nullptr, "Ondrela status"},
    {"help_page", "F1", "Ondrela help"},
    {"diagnostics_page", "F2", "Ondrela diagnostics"},
    {"journal_viewer", "F3", "Ondrela logs"},
    {"shell_question", "F12", "Open a root maintenance shell?"},
};

class redraw_key_test : public console_test, public ::testing::WithParamInterface<window_case> {};


TEST_P(redraw_key_test, paints_over_what_another_program_wrote)
{
    const window_case &c = GetParam();
    console_launch launch;
    launch.private_journal = true;
    launch.own_process_group = true;
    // The window drawn whole first: the stray text must come after the console's frame.
    ASSERT_TRUE(start_console_in_window(launch, c));
    ASSERT_TRUE(write_behind_the_console("\033[8;10HSTRAY TEXT FROM ELSEWHERE"));
    ASSERT_TRUE(terminal->wait_for_text("STRAY TEXT")) << terminal->screen_text();

    terminal->send_keys({"C-l"});
    EXPECT_TRUE(terminal->wait_for(
        [&](const std::vector<std::string> &screen) {
            return !screen_contains(screen, "STRAY TEXT") && screen_contains(screen, c.shown);
        },
        2s))
        << terminal->screen_text();
    // Still the same window, answering its keys: Escape closes it.
    if (c.key) {
        terminal->send_keys({"Escape"});
        EXPECT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
            return !screen_contains(screen, c.shown) && status_layout_fault(screen, 80, 24).empty();
        })) << terminal->screen_text();
    }
}

INSTANTIATE_TEST_SUITE_P(windows, redraw_key_test, ::testing::ValuesIn(redraw_cases), window_case_name);

}  // namespace

namespace {

// A console started in the background of an interactive shell leaves the terminal to the
// program in front: it stops, as job control expects of a full-screen program, and takes
// the terminal only once it is brought to the foreground; stopped and continued in the
// background again, it changes nothing until the next fg.
TEST_F(console_test, a_console_in_the_background_leaves_the_terminal_to_the_shell)
{
    console_launch launch;
    launch.interactive_shell = true;
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("$")) << terminal->screen_text();
    auto shell_owns_the_terminal = [&](const std::string &marker) {
        terminal->type_text("echo \"modes: $(stty -a | tr ' ' '\\n' | grep -xE 'icanon|echo|intr' | tr '\\n' ' ')" +
                            marker + "\"");
        terminal->send_keys({"Enter"});
        return terminal->wait_for([&](const std::vector<std::string> &screen) {
            return screen_contains(screen, "modes: intr icanon echo " + marker) &&
                   !screen_contains(screen, "Ondrela status");
        });
    };
    terminal->type_text("\"$CONSOLE\" & echo $! > console.pid");
    terminal->send_keys({"Enter"});
    int pid = console_pid();
    ASSERT_GT(pid, 0);
    // The shell tells of a stopped job before its next prompt.
    std::this_thread::sleep_for(500ms);
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(terminal->wait_for_text("Stopped")) << terminal->screen_text();
    EXPECT_TRUE(shell_owns_the_terminal("first")) << terminal->screen_text();

    terminal->type_text("fg");
    terminal->send_keys({"Enter"});
    ASSERT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();

    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(terminal->wait_for_text("Stopped")) << terminal->screen_text();
    terminal->type_text("stty sane; clear; bg");
    terminal->send_keys({"Enter"});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(shell_owns_the_terminal("second")) << terminal->screen_text();

    terminal->type_text("fg");
    terminal->send_keys({"Enter"});
    EXPECT_TRUE(laid_out_for(*terminal, 80, 24)) << terminal->screen_text();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(terminal->wait_for_text("$")) << terminal->screen_text();
}

}  // namespace

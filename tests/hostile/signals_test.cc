// SIGINT, SIGTERM and SIGHUP reaching the line-mode console in each of its states: the
// console ends as an operator expects, with status 0, and leaves the terminal as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

const std::string console = ONDRELA_CONSOLE_PATH;
const std::string our_shell = ONDRELA_MAINTENANCE_SHELL;
constexpr const char *hint = "Type shell and press Enter for maintenance.\r\n";
constexpr const char *question = "Open a root maintenance shell? [y/N] ";
constexpr const char *returned = "Returned to the Ondrela status console.\r\n";

enum class console_state { sleeping, waiting_for_a_command, question_open, shell_running };

struct signal_case {
    const char *name;
    int signal_number;
};

constexpr signal_case signals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

struct state_case {
    const char *name;
    console_state state;
};

constexpr state_case states[] = {
    {"sleeping, output not a terminal", console_state::sleeping},
    {"waiting for a command", console_state::waiting_for_a_command},
    {"shell question open", console_state::question_open},
    {"maintenance shell running", console_state::shell_running},
};

// The console (in a private mount namespace holding our maintenance shell, and account
// files in which root has an empty password, so the shell opens without asking) on a
// terminal, between two `stty -a` of that terminal, with its exit status printed after it.
std::vector<std::string> console_between_stty(const test_world &world, bool output_to_file)
{
    world.write("accounts/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    world.write("accounts/shadow", "root::19000:0:99999:7:::\n");
    std::string script = "stty -a >\"$1\"; after=$2; out=$3; shift 3; "
                         "if [ -n \"$out\" ]; then \"$@\" >\"$out\"; else \"$@\"; fi; "
                         "echo \"console exit $?\"; stty -a >\"$after\"";
    return {"sh", "-c", script, "sh", world.path("stty-before"), world.path("stty-after"),
            output_to_file ? world.path("out") : "",
            "unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount -t tmpfs tmpfs /usr/libexec && mkdir /usr/libexec/vorn && "
            "install -m 0755 \"$1\" /usr/libexec/vorn/ondrela-maintenance-shell && "
            "mount --bind \"$2/passwd\" /etc/passwd && mount --bind \"$2/shadow\" /etc/shadow && "
            "shift 2 && exec \"$@\"",
            "sh", our_shell, world.path("accounts"), console, "--plain"};
}

// The one child of the outer shell, once the console runs.
pid_t console_pid(pid_t shell)
{
    std::string path = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    for (int tries = 0; tries < 500; ++tries) {
        std::string children = read_file(path);
        if (!children.empty())
            return static_cast<pid_t>(std::stol(children));
        usleep(10000);
    }
    return -1;
}

bool file_holds(const std::string &path, const std::string &needle, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (read_file(path).find(needle) != std::string::npos)
            return true;
        usleep(20000);
    }
    return false;
}

TEST(stop_signals, end_line_mode_in_every_state_and_restore_the_terminal)
{
    for (const state_case &s : states) {
        for (const signal_case &sig : signals) {
            SCOPED_TRACE(std::string(sig.name) + " while " + s.name);
            test_world world;
            world.write("uptime", "100.0 1.0\n");
            world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\n");
            bool to_file = s.state == console_state::sleeping;
            pty_session session(console_between_stty(world, to_file));
            if (to_file)
                ASSERT_TRUE(file_holds(world.path("out"), "progress: ", 5000));
            else
                ASSERT_TRUE(session.wait_for(hint, 5000));
            // Only now is the console the outer shell's one child (stty ran before it).
            pid_t pid = console_pid(session.pid());
            ASSERT_GT(pid, 0);

            if (s.state == console_state::question_open) {
                session.type("shell\n");
                ASSERT_TRUE(session.wait_for(question, 3000));
            } else if (s.state == console_state::shell_running) {
                session.type("shell\n");
                ASSERT_TRUE(session.wait_for(question, 3000));
                session.type("y\n");
                ASSERT_TRUE(session.wait_for("Type exit or press Ctrl-D to return to the status console.", 5000));
                session.drain(300);
            }
            size_t shown = session.output().size();
            kill(pid, sig.signal_number);

            if (s.state == console_state::shell_running) {
                // The shell is the operator's: it keeps running, and the console ends after it.
                session.drain(300);
                session.type("echo still-$((6 * 7))\n");
                ASSERT_TRUE(session.wait_for("still-42", 5000));
                session.type("exit\n");
            }
            ASSERT_TRUE(session.wait_for("console exit ", 5000)) << session.output();
            session.wait_exit(5000);
            std::string after = session.output().substr(shown);
            EXPECT_NE(after.find("console exit 0\r\n"), std::string::npos) << after;
            EXPECT_EQ(after.find("Vorn Ondrela |"), std::string::npos) << "no block after the stop: " << after;
            EXPECT_EQ(after.find("cancelled"), std::string::npos) << after;
            bool dialogue = s.state == console_state::question_open || s.state == console_state::shell_running;
            EXPECT_EQ(after.find(returned) != std::string::npos, dialogue) << after;
            if (s.state == console_state::question_open) {
                EXPECT_EQ(after.rfind(returned, 0), 0u) << "the return line follows the open question: " << after;
            }
            EXPECT_EQ(read_file(world.path("stty-before")), read_file(world.path("stty-after")));
            EXPECT_NE(read_file(world.path("stty-before")), "");
        }
    }
}

}  // namespace

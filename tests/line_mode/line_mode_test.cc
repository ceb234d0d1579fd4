// The console in line mode, run as a real process: on a pseudo-terminal for the
// interactive dialogue, with its output on a pipe otherwise.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "file_text.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

const std::string console = ONDRELA_CONSOLE_PATH;
const std::string sample_dir = ONDRELA_SAMPLE_DIR;
const std::string our_shell = ONDRELA_MAINTENANCE_SHELL;

struct command_result {
    int status;
    std::string out;
    std::string err;
};

// Runs the console with stdin from /dev/null and both outputs captured.
command_result run_console(const std::vector<std::string> &args, const test_world &world)
{
    std::string command = console;
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    command += " </dev/null >'" + world.path("out") + "' 2>'" + world.path("err") + "'";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(world.path("out")), read_file(world.path("err"))};
}

// argv that runs the console in a private mount namespace whose
// /usr/libexec/vorn holds `shell` (installed with `mode`), or nothing when shell is empty.
std::vector<std::string> console_with_shell(const std::string &shell, const char *mode,
                                            const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {
        "unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs tmpfs /usr/libexec && mkdir /usr/libexec/vorn && "
        "{ [ -z \"$1\" ] || install -m \"$2\" \"$1\" /usr/libexec/vorn/ondrela-maintenance-shell; } && "
        "shift 2 && exec \"$@\"",
        "sh", shell, mode, console};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

constexpr const char *hint = "Type shell and press Enter for maintenance.\r\n";
constexpr const char *question = "Open a root maintenance shell? [y/N] ";
constexpr const char *returned = "Returned to the Ondrela status console.\r\n";

class line_mode : public ::testing::Test {
protected:
    test_world world;

    void SetUp() override
    {
        world.write("uptime", "100.0 1.0\n");
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 up\n");
        world.write("shells/exit3", "#!/bin/sh\necho \"TEST SHELL TERM=$TERM\"\n"
                                    "echo \"FDS $(ls /proc/$PPID/fd | wc -l)\"\nexit 3\n");
        world.write("shells/waits", "#!/bin/sh\necho SHELL WAITING\nread line\necho \"SHELL GOT $line\"\n");
    }
};

TEST_F(line_mode, once_prints_the_sample_node_byte_for_byte)
{
    relocate_inputs(sample_dir);
    command_result result = run_console({"--once", "--once"}, world);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\n"
                          "Vorn Ondrela | RUNNING | in stage 00:11:12\n"
                          "activity: Writing image to /dev/sda\n"
                          "node: compute-017\n"
                          "serial: VMW-4C4C4544-0042\n"
                          "interface: eth0\n"
                          "link: up\n"
                          "method: DHCP\n"
                          "address: 10.20.3.17/16\n"
                          "MAC: 52:54:00:3a:17:c2\n"
                          "vorn server: 10.20.0.1:3001\n"
                          "vorn contact: Action received\n"
                          "action: Install assigned image\n"
                          "target: rocky-compute-9.4\n"
                          "progress: 62%\n");
}

TEST_F(line_mode, bad_arguments_print_usage_and_do_nothing_else)
{
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--plain", "extra"}, {"--Plain"}, {"-p"}, {"--once=1"}, {"--plainx"}, {"--"}, {""}}) {
        command_result result = run_console(args, world);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_EQ(result.err, "Usage: " + console + " [--plain] [--once]\n") << args[0];
        EXPECT_EQ(result.out, "") << args[0];
    }
}

TEST_F(line_mode, outside_text_reaches_the_terminal_printable_only)
{
    world.write_stage("action", "SCHEMA=1\nSTATE=FAILED\nUPDATED_SECONDS=50\nCODE=E\x1b[31m1\n"
                                "DETAIL=disk \x1b]0;owned\x07gone\x1b[2J\tnow\xc3\xa9\n"
                                "RECOVERY=\x9b" "6n reboot\n");
    command_result result = run_console({"--once"}, world);
    for (unsigned char byte : result.out)
        ASSERT_TRUE(byte == '\n' || (byte >= 0x20 && byte <= 0x7e)) << "byte " << int(byte);
    EXPECT_NE(result.out.find("\nerror: E[31m1: disk ]0;ownedgone[2J now\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nrecovery: 6n reboot\n"), std::string::npos) << result.out;
}

// The block's return after 30 quiet passes is checked on the fast clock by the soak
// (tests/hostile/soak_test.cc), over thousands of passes instead of 30 real seconds.
TEST_F(line_mode, without_a_person_it_reprints_on_change_only)
{
    // Output on a pipe: not interactive, so typed lines are never read as commands.
    pty_session session({"sh", "-c", console + " | cat"});
    ASSERT_TRUE(session.wait_for("\nVorn Ondrela | READY", 5000));
    session.type("shell\n");
    for (int second = 1; second <= 4; ++second) {
        world.write("uptime", std::to_string(100 + second) + ".0 1.0\n");
        session.drain(1000);
    }
    EXPECT_EQ(count_of(session.output(), "Vorn Ondrela |"), 1u) << "In stage alone never reprints";
    EXPECT_EQ(count_of(session.output(), question), 0u);
    EXPECT_EQ(count_of(session.output(), hint), 0u);

    world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 renewed\n");
    ASSERT_TRUE(session.wait_for("activity: eth0 renewed", 3000));
    EXPECT_EQ(count_of(session.output(), "Vorn Ondrela |"), 2u);
}

TEST_F(line_mode, commands_on_a_terminal)
{
    pty_session session(console_with_shell(world.path("shells/exit3"), "0755", {"--plain"}));
    ASSERT_TRUE(session.wait_for(hint, 5000));

    session.type("\n");
    session.type(" shell\n");
    ASSERT_TRUE(session.wait_for("Unknown command. Type shell and press Enter.\r\n", 3000));
    session.type("Shell\n");
    ASSERT_TRUE(session.wait_for("Unknown command. Type shell and press Enter.\r\n", 3000, 2));
    EXPECT_EQ(count_of(session.output(), hint), 1u) << "commands alone cause no reprint";

    struct reply_case {
        const char *reply;
        bool opens;
    };
    const reply_case replies[] = {{"y", true}, {"Y", true}, {"yes", true}, {"n", false}, {"", false},
                                  {"maybe", false}};
    size_t dialogues = 0;
    for (const reply_case &reply : replies) {
        ++dialogues;
        session.type("shell   \n");
        ASSERT_TRUE(session.wait_for(question, 3000, dialogues)) << reply.reply;
        session.type(std::string(reply.reply) + "\n");
        ASSERT_TRUE(session.wait_for(returned, 5000, dialogues)) << reply.reply;
        ASSERT_TRUE(session.wait_for(hint, 3000, dialogues + 1)) << "the block follows every dialogue";
    }
    EXPECT_EQ(count_of(session.output(), "TEST SHELL TERM="), 3u);
    EXPECT_EQ(count_of(session.output(), "Maintenance shell cancelled.\r\n"), 3u);

    // Every shell run saw the same descriptors in the console: nothing leaks.
    std::string fds;
    for (size_t at = session.output().find("FDS "); at != std::string::npos;
         at = session.output().find("FDS ", at + 1)) {
        std::string run = session.output().substr(at, session.output().find('\r', at) - at);
        if (fds.empty())
            fds = run;
        EXPECT_EQ(run, fds);
    }
    std::ifstream children("/proc/" + std::to_string(session.pid()) + "/task/" + std::to_string(session.pid()) +
                           "/children");
    std::string child_list((std::istreambuf_iterator<char>(children)), {});
    EXPECT_EQ(child_list, "") << "every shell was reaped";

    // End of input at the question: no cancellation line, but the return line.
    session.type("shell\n");
    ASSERT_TRUE(session.wait_for(question, 3000, dialogues + 1));
    session.type("\x04");
    ASSERT_TRUE(session.wait_for(returned, 3000, dialogues + 1));
    EXPECT_EQ(count_of(session.output(), "Maintenance shell cancelled.\r\n"), 3u);

    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(3000), 0);
}

TEST_F(line_mode, our_maintenance_shell_says_how_to_return)
{
    pty_session session(console_with_shell(our_shell, "0755", {"--plain"}));
    ASSERT_TRUE(session.wait_for(hint, 5000));
    session.type("shell\n");
    ASSERT_TRUE(session.wait_for(question, 3000));
    session.type("y\n");
    ASSERT_TRUE(session.wait_for("Type exit or press Ctrl-D to return to the status console.", 5000));
    session.type("echo shell-$((6 * 7))\n");
    ASSERT_TRUE(session.wait_for("shell-42", 5000)) << "a working root shell";
    session.type("exit\n");
    EXPECT_TRUE(session.wait_for(returned, 5000)) << session.output();
}

TEST_F(line_mode, shell_that_cannot_start_reports_the_system_error)
{
    const std::tuple<std::string, const char *, const char *> cases[] = {
        {"", "0755", "No such file or directory"},
        {world.path("shells/exit3"), "0644", "Permission denied"},
    };
    for (const auto &[shell, mode, text] : cases) {
        pty_session session(console_with_shell(shell, mode, {"--plain"}));
        ASSERT_TRUE(session.wait_for(hint, 5000));
        session.type("shell\n");
        ASSERT_TRUE(session.wait_for(question, 3000));
        session.type("y\n");
        EXPECT_TRUE(session.wait_for(std::string("Maintenance shell could not be opened: ") + text + "\r\n" + returned,
                                     3000))
            << session.output();
        EXPECT_TRUE(session.wait_for(hint, 3000, 2));
    }
}

TEST_F(line_mode, stop_signal_while_waiting_ends_at_once)
{
    pty_session session({console, "--plain"});
    ASSERT_TRUE(session.wait_for(hint, 5000));
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(800), 0);
}

TEST_F(line_mode, stop_signal_while_the_shell_runs_waits_for_the_shell)
{
    pty_session session(console_with_shell(world.path("shells/waits"), "0755", {"--plain"}));
    ASSERT_TRUE(session.wait_for(hint, 5000));
    session.type("shell\n");
    ASSERT_TRUE(session.wait_for(question, 3000));
    session.type("y\n");
    ASSERT_TRUE(session.wait_for("SHELL WAITING", 3000));
    kill(session.pid(), SIGTERM);
    session.drain(300);
    session.type("done\n");
    EXPECT_EQ(session.wait_exit(3000), 0);
    EXPECT_NE(session.output().find("SHELL GOT done\r\n" + std::string(returned)), std::string::npos)
        << session.output();
    EXPECT_EQ(count_of(session.output(), hint), 1u) << "no block after the stop";
}

TEST_F(line_mode, line_mode_chosen_by_kernel_word_or_dumb_terminal)
{
    const std::tuple<const char *, const char *> cases[] = {
        {"quiet vorn.console=plain", "xterm"},
        {"", "dumb"},
    };
    for (const auto &[cmdline, term] : cases) {
        world.write("cmdline", std::string(cmdline) + "\n");
        setenv("TERM", term, 1);
        pty_session session({console});
        EXPECT_TRUE(session.wait_for(hint, 5000)) << cmdline << " " << term;
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(3000), 0);
    }
}

TEST_F(line_mode, terminal_input_but_no_terminal_output_reads_no_commands)
{
    pty_session session({"sh", "-c", "exec " + console + " --plain >'" + world.path("out") + "'"});
    session.type("shell\ny\n");
    session.drain(1500);
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(3000), 0);
    std::string out = read_file(world.path("out"));
    EXPECT_EQ(count_of(out, "Vorn Ondrela |"), 1u);
    EXPECT_EQ(count_of(out, "Open a root"), 0u);
    EXPECT_EQ(count_of(out, "Type shell"), 0u);
}

}  // namespace

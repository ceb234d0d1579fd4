// The console in line mode, run as a real process: on a pseudo-terminal for the
// interactive dialogue, with its output on a pipe otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console_process.h"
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

// argv that runs the console in a private mount namespace whose /usr/libexec/vorn holds
// `shell` (installed with `mode`), or nothing when shell is empty. With an accounts
// directory, its passwd and shadow are bound over the machine's, and its setting file,
// when there is one, becomes the maintenance shell's (in an overlay of /etc that only
// the namespace sees). With an error file, the console's standard error goes there, as
// a unit sends it to the journal.
std::vector<std::string> console_with_shell(const std::string &shell, const char *mode,
                                            const std::vector<std::string> &args,
                                            const std::string &accounts = "", const std::string &error_file = "")
{
    std::vector<std::string> argv = {
        "unshare", "--mount", "--propagation", "private", "sh", "-c",
        "set -e; mount -t tmpfs tmpfs /usr/libexec; mkdir /usr/libexec/vorn\n"
        "[ -z \"$1\" ] || install -m \"$2\" \"$1\" /usr/libexec/vorn/ondrela-maintenance-shell\n"
        "if [ -n \"$3\" ]; then\n"
        "  if [ -e \"$3/setting\" ]; then\n"
        "    o=$3/overlay; mkdir -p \"$o\"; mount -t tmpfs tmpfs \"$o\"; mkdir \"$o/upper\" \"$o/work\"\n"
        "    mount -t overlay overlay -o lowerdir=/etc,upperdir=\"$o/upper\",workdir=\"$o/work\" /etc\n"
        "    mkdir -p /etc/vorn\n"
        "    install -m \"$(stat -c %a \"$3/setting\")\" \"$3/setting\" /etc/vorn/ondrela-maintenance-shell.conf\n"
        "  fi\n"
        "  mount --bind \"$3/passwd\" /etc/passwd; mount --bind \"$3/shadow\" /etc/shadow\n"
        "fi\n"
        "[ -z \"$4\" ] || exec 2>\"$4\"\n"
        "shift 4; exec \"$@\"",
        "sh", shell, mode, accounts, error_file, console};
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
        // The console closes its end of the start-report pipe only after the exec, so the
        // shell counts the console's descriptors once the console sits in waitpid.
        world.write("shells/exit3", "#!/bin/sh\necho \"TEST SHELL TERM=$TERM\"\n"
                                    "i=0; while [ \"$(cat /proc/$PPID/wchan)\" != do_wait ] && [ $i -lt 300 ]; do\n"
                                    "  sleep 0.01; i=$((i + 1))\ndone\n"
                                    "echo \"FDS $(ls /proc/$PPID/fd | wc -l)\"\nexit 3\n");
        world.write("shells/waits", "#!/bin/sh\necho SHELL WAITING\nread line\necho \"SHELL GOT $line\"\n");
    }
};

// A console whose CPU use over a couple of seconds is this low is waiting, not spinning
// (a spin takes all 200 ticks of the window).
constexpr long idle_ticks_bound = 20;
constexpr int idle_window_ms = 2000;

// One step of a dialogue: what the operator types, then what the terminal must show
// (`count` times in all) before the next step; a step may change the node's status first.
struct input_step {
    std::string typed;
    std::string shown;
    size_t count = 1;
    std::string network_detail = "";
    // Time the program is given after that before the next step (to start a command).
    int settle_ms = 0;
};

std::string repeated(char c, size_t n)
{
    return std::string(n, c);
}

// Waits for the console, asks for the shell and answers yes once the question shows;
// false when either prompt did not come.
bool confirm_shell(pty_session &session)
{
    if (!session.wait_for(hint, 5000))
        return false;
    session.type("shell\n");
    if (!session.wait_for(question, 3000))
        return false;
    session.type("y\n");
    return true;
}

constexpr const char *unknown = "Unknown command. Type shell and press Enter.\r\n";
constexpr const char *cancelled = "Maintenance shell cancelled.\r\n";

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

    // Enter alone prints the whole block again at once (for an operator who just
    // attached); other lines are commands, which cause no reprint.
    session.type("\n");
    ASSERT_TRUE(session.wait_for(hint, 3000, 2));
    session.type(" shell\n");
    ASSERT_TRUE(session.wait_for("Unknown command. Type shell and press Enter.\r\n", 3000));
    session.type("Shell\n");
    ASSERT_TRUE(session.wait_for("Unknown command. Type shell and press Enter.\r\n", 3000, 2));
    EXPECT_EQ(count_of(session.output(), hint), 2u) << "commands alone cause no reprint";
    EXPECT_EQ(count_of(session.output(), "Vorn Ondrela |"), 2u);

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

TEST_F(line_mode, shell_that_cannot_start_reports_the_system_error)
{
    const std::tuple<std::string, const char *, const char *> cases[] = {
        {"", "0755", "No such file or directory"},
        {world.path("shells/exit3"), "0644", "Permission denied"},
    };
    for (const auto &[shell, mode, text] : cases) {
        pty_session session(console_with_shell(shell, mode, {"--plain"}));
        ASSERT_TRUE(confirm_shell(session)) << session.output();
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

// A line that takes no more output (a stuck serial line, a remote console that stopped
// reading) holds no signal up: a stop ends the console within a second with status 0, a
// fatal signal by that signal.
TEST_F(line_mode, signals_end_the_console_while_its_output_is_blocked)
{
    struct blocked_case {
        const char *name;
        int signal_number;
        int status;       // exit status, when it exits
        int ended_by;     // the signal it dies of, else 0
    };
    const blocked_case cases[] = {
        {"SIGTERM", SIGTERM, 0, 0}, {"SIGINT", SIGINT, 0, 0}, {"SIGHUP", SIGHUP, 0, 0},
        {"SIGQUIT", SIGQUIT, -1, SIGQUIT}, {"SIGUSR1", SIGUSR1, -1, SIGUSR1},
    };
    auto run = [&](const blocked_case &c) {
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 up\n");
        pty_session session({console, "--plain"});
        ASSERT_TRUE(session.wait_for(hint, 5000));
        ASSERT_TRUE(hold_terminal_output(session.terminal_name(), true));
        // A change to print: the block's write blocks.
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 renewed\n");
        session.drain(1500);
        auto sent = std::chrono::steady_clock::now();
        kill(session.pid(), c.signal_number);
        EXPECT_EQ(session.wait_exit(1000), c.status);
        EXPECT_EQ(session.exit_signal(), c.ended_by);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1200));
        hold_terminal_output(session.terminal_name(), false);
    };
    for (const blocked_case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// A stop on a line that is slow but takes bytes (a serial console read at 100 bytes a
// second): the console ends within the second a stop has, and the short reset that leaves
// the full screen is sent, not given up with the rest of the frame. (A serial port drops
// what it has not sent yet, so the reset goes out at once; a pseudo-terminal keeps what
// its reader's side holds already, and the reset follows that.)
TEST_F(line_mode, a_stop_on_a_slow_line_still_sends_the_reset)
{
    setenv("TERM", "xterm", 1);
    pty_session session({console});
    session.read_slowly(100, 2000);
    ASSERT_NE(session.output().find("\033[?1049h"), std::string::npos) << "the full screen started";
    size_t before_stop = session.output().size();
    kill(session.pid(), SIGTERM);
    session.read_slowly(100, 1000);
    EXPECT_EQ(session.wait_exit(0), 0) << "ended within the second";
    session.drain(500);
    std::string after_stop = session.output().substr(before_stop);
    EXPECT_NE(after_stop.find("\033[?1049l"), std::string::npos) << testing::PrintToString(after_stop);
    EXPECT_NE(after_stop.find("\033[?25h"), std::string::npos) << testing::PrintToString(after_stop);
}

// A line that reports no size (a serial line) is asked for it at start and on Ctrl-L.
// Here the test is the terminal at the far end and answers as it likes: what arrives
// around the answer belongs to the screen's keys, a key that only looks like an answer
// is no size, and an answer that comes twice or late is no key.
TEST_F(line_mode, the_size_question_leaves_every_other_byte_to_the_keys)
{
    setenv("TERM", "xterm", 1);
    constexpr const char *request = "\033[6n";
    constexpr const char *answer = "\033[24;80R";
    constexpr const char *f1 = "\033OP";
    struct question_case {
        const char *name;
        bool page_open;          // F1 open before Ctrl-L
        const char *before;      // typed just before the answer
        int answers;             // how many answers the terminal sends
        int answer_after_ms;     // how late
        const char *shown_after; // what the screen then shows
        const char *not_shown;   // what it must not show then
    };
    const question_case cases[] = {
        {"keys_typed_before_the_answer", false, f1, 1, 0, "Ondrela help", nullptr},
        {"a_look_alike_key_before_the_answer", false, "\033[1;2R", 1, 0, nullptr, nullptr},
        {"the_answer_twice", true, "", 2, 0, nullptr, "Vorn contact"},
        {"the_answer_late", true, "", 1, 900, nullptr, "Vorn contact"},
    };
    for (const question_case &c : cases) {
        SCOPED_TRACE(c.name);
        pty_session session({"sh", "-c", "stty rows 0 cols 0 && exec \"$0\"", console});
        ASSERT_TRUE(session.wait_for(request, 5000)) << testing::PrintToString(session.output());
        session.type(answer);
        ASSERT_TRUE(session.wait_for("Ondrela status", 5000)) << testing::PrintToString(session.output());
        session.drain(300);
        if (c.page_open) {
            session.type(f1);
            ASSERT_TRUE(session.wait_for("Ondrela help", 3000));
            session.drain(300);
        }
        session.type("\x0c");
        ASSERT_TRUE(session.wait_for(request, 3000, 2)) << testing::PrintToString(session.output());
        session.type(c.before);
        session.drain(c.answer_after_ms);
        for (int i = 0; i < c.answers; ++i)
            session.type(answer);
        size_t after = session.output().size();
        session.drain(1500);
        std::string shown = session.output().substr(after);
        if (c.shown_after) {
            EXPECT_NE(shown.find(c.shown_after), std::string::npos) << testing::PrintToString(shown);
        }
        if (c.not_shown) {
            EXPECT_EQ(shown.find(c.not_shown), std::string::npos) << testing::PrintToString(shown);
        }
        EXPECT_EQ(session.output().find("Type shell"), std::string::npos) << "no line mode";
        struct winsize size = {};
        int tty = open(session.terminal_name().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(tty, 0);
        ioctl(tty, TIOCGWINSZ, &size);
        close(tty);
        EXPECT_EQ(size.ws_col, 80);
        EXPECT_EQ(size.ws_row, 24);
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(2000), 0);
    }
}

// Line mode standing in for a full screen too large for the line asks the terminal for
// its size on an empty line: a command typed before the answer is still the command, and
// an answer that comes late is no command.
TEST_F(line_mode, standing_in_the_size_question_keeps_typed_commands)
{
    setenv("TERM", "xterm", 1);
    constexpr const char *request = "\033[6n";
    constexpr const char *small_answer = "\033[20;70R";
    pty_session session({"sh", "-c", "stty rows 0 cols 0 && exec \"$0\"", console});
    ASSERT_TRUE(session.wait_for(request, 5000)) << testing::PrintToString(session.output());
    session.type(small_answer);
    ASSERT_TRUE(session.wait_for(hint, 5000)) << testing::PrintToString(session.output());

    session.type("\n");
    ASSERT_TRUE(session.wait_for(request, 3000, 2)) << testing::PrintToString(session.output());
    session.type("shell\n");
    session.type(small_answer);
    EXPECT_TRUE(session.wait_for(question, 3000)) << testing::PrintToString(session.output());
    session.type("n\n");
    ASSERT_TRUE(session.wait_for(returned, 3000)) << testing::PrintToString(session.output());

    session.type("\n");
    ASSERT_TRUE(session.wait_for(request, 3000, 3)) << testing::PrintToString(session.output());
    session.drain(900);
    session.type(small_answer);
    session.type("\n");
    session.drain(1000);
    EXPECT_EQ(session.output().find("Unknown command"), std::string::npos) << testing::PrintToString(session.output());
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(2000), 0);
}

// Output held (Ctrl-S, tcflow) while another process sends the signal of the console's
// stop deadline: only the console's own timer after a stop may give its output up, so
// once the line flows again the console goes on showing every change.
TEST_F(line_mode, a_held_line_and_an_outside_signal_do_not_silence_the_console)
{
    const std::vector<std::string> modes[] = {{"--plain"}, {}};
    for (const std::vector<std::string> &args : modes) {
        SCOPED_TRACE(args.empty() ? "full screen" : "line mode");
        setenv("TERM", "xterm", 1);
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 up\n");
        std::vector<std::string> argv = {console};
        argv.insert(argv.end(), args.begin(), args.end());
        pty_session session(argv);
        ASSERT_TRUE(session.wait_for(args.empty() ? "Ondrela status" : hint, 5000)) << session.output();
        session.drain(300);
        ASSERT_TRUE(hold_terminal_output(session.terminal_name(), true));
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 renewed\n");
        session.drain(1200);
        for (int i = 0; i < 2; ++i) {
            kill(session.pid(), SIGRTMAX);
            session.drain(400);
        }
        hold_terminal_output(session.terminal_name(), false);
        EXPECT_TRUE(session.wait_for("renewed", 3000)) << testing::PrintToString(session.output());
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 moved on\n");
        EXPECT_TRUE(session.wait_for("moved on", 3000)) << testing::PrintToString(session.output());
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(2000), 0);
    }
}

// The terminal settings the test finds on the session's terminal.
termios terminal_settings(const std::string &device)
{
    termios settings{};
    int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcgetattr(fd, &settings);
        close(fd);
    }
    return settings;
}

bool raw_with(const termios &settings, int min, int time)
{
    return !(settings.c_lflag & (ICANON | ECHO)) && settings.c_cc[VMIN] == min && settings.c_cc[VTIME] == time;
}

// A fatal signal puts back only what the console itself changed on the terminal, and
// only while it holds it: a console in the background with its output in a file, or
// one whose shell has the terminal, leaves the settings of the program in front alone.
TEST_F(line_mode, a_fatal_signal_leaves_settings_the_console_did_not_make)
{
    const int fatal[] = {SIGPIPE, SIGUSR1};
    for (int signal_number : fatal) {
        SCOPED_TRACE(strsignal(signal_number));
        world.remove("out");
        // Job control: the console runs in a background group, the program in front
        // switches the terminal to raw mode once the console has started.
        pty_session session({"sh", "-c",
                             "set -m; " + console + " --plain >'" + world.path("out") + "' & echo $! >'" +
                                 world.path("pid") + "'\n"
                                 "while [ ! -s '" + world.path("out") + "' ]; do sleep 0.05; done\n"
                                 "stty raw -echo min 3 time 7; echo FRONT READY; exec sleep 30"});
        ASSERT_TRUE(session.wait_for("FRONT READY", 5000)) << session.output();
        pid_t console_pid = std::stoi(read_file(world.path("pid")));
        ASSERT_TRUE(raw_with(terminal_settings(session.terminal_name()), 3, 7));
        kill(console_pid, signal_number);
        for (int i = 0; i < 300 && kill(console_pid, 0) == 0; ++i)
            usleep(10000);
        session.drain(200);
        EXPECT_TRUE(raw_with(terminal_settings(session.terminal_name()), 3, 7)) << "the program in front keeps its modes";
    }

    // The shell holds the terminal in its own modes when the console is killed.
    world.write("shells/raw-waits", "#!/bin/sh\nstty raw -echo min 2 time 4\necho SHELL READY\nexec sleep 30\n");
    pty_session session(console_with_shell(world.path("shells/raw-waits"), "0755", {"--plain"}));
    ASSERT_TRUE(confirm_shell(session)) << session.output();
    ASSERT_TRUE(session.wait_for("SHELL READY", 3000)) << session.output();
    kill(session.pid(), SIGUSR1);
    session.wait_exit(3000);
    EXPECT_EQ(session.exit_signal(), SIGUSR1);
    EXPECT_TRUE(raw_with(terminal_settings(session.terminal_name()), 2, 4)) << "the shell keeps its modes";
}

TEST_F(line_mode, stop_signal_while_the_shell_runs_waits_for_the_shell)
{
    pty_session session(console_with_shell(world.path("shells/waits"), "0755", {"--plain"}));
    ASSERT_TRUE(confirm_shell(session)) << session.output();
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

// Without a person to talk to (output on a pipe), a terminal on standard input that has
// hung up changes nothing: the console reads no input then, and prints on until a stop.
TEST_F(line_mode, a_hung_up_input_does_not_end_a_console_that_prints_to_a_pipe)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    close(master);  // hung up before the console starts
    console_process process({console}, {}, slave);
    close(slave);
    world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 renewed\n");
    usleep(2500 * 1000);
    world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 renewed again\n");
    usleep(2500 * 1000);
    ASSERT_EQ(kill(process.pid(), 0), 0) << "still running";
    kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.wait_exit(3000), 0);
    EXPECT_NE(process.output().find("activity: eth0 renewed again\n"), std::string::npos) << process.output();
}

// A console on its way out while SIGCONTs arrive (as its session's leader exits after a
// hang-up) still ends: in a sanitized build the leak check's stop must not be lost.
TEST_F(line_mode, an_exit_ends_while_the_console_is_continued_again_and_again)
{
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        console_process process({console, "--once"}, {});
        auto started = std::chrono::steady_clock::now();
        while (kill(process.pid(), SIGCONT) == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
            if (process.sample().rss_kib < 0)
                break;  // a zombie: it has ended
        }
        EXPECT_EQ(process.wait_exit(5000), 0);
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

TEST_F(line_mode, every_typed_line_gets_one_answer_and_the_console_stays_idle)
{
    struct input_case {
        const char *name;
        std::vector<input_step> steps;
        size_t questions;  // questions asked in all
        size_t shells;     // test shells that ran
        size_t unknowns = 0;
    };
    const std::string over_long = repeated('x', 40) + "\n";
    const input_case cases[] = {
        {"Ctrl-D, then shell",
         {{"\x04", hint}, {"shell\n", question}, {"n\n", cancelled}},
         1, 0},
        {"Ctrl-D at the question, then shell",
         {{"shell\n", question}, {"\x04", returned}, {"shell\n", question, 2}, {"y\n", "TEST SHELL"}},
         2, 1},
        {"over-long lines, then shell",
         {{repeated('x', 31) + "\n", unknown}, {over_long, unknown, 2}, {"shell\n", question}, {"n\n", cancelled},
          {"shell" + repeated(' ', 40) + "\n", question, 2}, {"n\n", cancelled, 2}},
         2, 0, 2},
        // A line longer than the command buffer whose kept part reads "shell" is not the
        // command: the y at its end must never become an answer.
        {"typed-ahead y at the end of a long line",
         {{repeated('x', 31) + "\n" + "shell" + repeated(' ', 26) + "y\n", unknown, 2}, {"\n", hint}},
         0, 0, 2},
        {"typed-ahead y after shell waits for a fresh answer",
         {{"shell\ny\n", question}, {"", question}, {"n\n", cancelled}},
         1, 0},
        // Ctrl-D sends the text typed so far without ending the line: the console keeps
        // showing changes meanwhile, and the rest of the line completes the command.
        {"partial line and Ctrl-D",
         {{"she\x04", hint}, {"", "activity: eth0 renewed", 1, "eth0 renewed"}, {"ll\n", question},
          {"n\n", cancelled}},
         1, 0},
        {"partial line and Ctrl-D twice",
         {{"she\x04\x04", unknown}, {"shell\n", question}, {"n\n", cancelled}},
         1, 0, 1},
    };
    // Each case on a console of its own; a failed step ends only its case.
    auto run = [&](const input_case &c) {
        world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=eth0 up\n");
        pty_session session(console_with_shell(world.path("shells/exit3"), "0755", {"--plain"}));
        ASSERT_TRUE(session.wait_for(hint, 5000));
        for (const input_step &step : c.steps) {
            if (!step.network_detail.empty())
                world.write_stage("network",
                                  "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\nDETAIL=" + step.network_detail + "\n");
            session.type(step.typed);
            ASSERT_TRUE(session.wait_for(step.shown, 5000, step.count)) << "after " << step.typed << "\n"
                                                                          << session.output();
            session.drain(step.settle_ms);
        }
        // An open question stays open; nothing else is answered or started meanwhile.
        long ticks = session.cpu_ticks_over(idle_window_ms);
        EXPECT_LE(ticks, idle_ticks_bound) << session.output();
        EXPECT_EQ(count_of(session.output(), "TEST SHELL TERM="), c.shells) << session.output();
        EXPECT_EQ(count_of(session.output(), question), c.questions) << session.output();
        EXPECT_EQ(count_of(session.output(), unknown), c.unknowns) << session.output();
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(3000), 0);
    };
    for (const input_case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

TEST_F(line_mode, a_terminal_that_hangs_up_ends_the_console)
{
    // Not the console's controlling terminal, so the hang-up brings no SIGHUP: the
    // console must see it on the terminal itself, in line mode and after the full screen.
    const std::vector<std::string> modes[] = {{"--plain"}, {}};
    for (const std::vector<std::string> &args : modes) {
        SCOPED_TRACE(args.empty() ? "full screen" : "line mode");
        setenv("TERM", "xterm", 1);
        std::vector<std::string> argv = {console};
        argv.insert(argv.end(), args.begin(), args.end());
        pty_session session(argv, false);
        ASSERT_TRUE(session.wait_for(args.empty() ? "Ondrela status" : hint, 5000)) << session.output();
        session.drain(200);
        session.hang_up();
        EXPECT_EQ(session.wait_exit(5000), 0);
    }
}

TEST_F(line_mode, the_terminal_comes_back_as_it_was_lent_to_the_shell)
{
    world.write("shells/raw", "#!/bin/sh\nstty raw -echo\necho SHELL LEFT IT RAW\n");
    // The terminal's open file is shared with the console: O_NONBLOCK set here reaches it.
    world.write("shells/nonblocking", "#!/bin/sh\nperl -MFcntl -e 'fcntl(STDIN, F_SETFL, O_NONBLOCK) or die'\n"
                                      "echo SHELL LEFT IT NON-BLOCKING\n");
    auto run = [&](const char *shell) {
        pty_session session(console_with_shell(world.path(shell), "0755", {"--plain"}));
        ASSERT_TRUE(confirm_shell(session)) << session.output();
        ASSERT_TRUE(session.wait_for("SHELL LEFT IT", 3000));
        // Line feeds are CR LF again, and typed text is echoed.
        ASSERT_TRUE(session.wait_for(returned, 3000)) << session.output();
        ASSERT_TRUE(session.wait_for(hint, 3000, 2));
        session.type("shell\n");
        ASSERT_TRUE(session.wait_for("shell\r\n" + std::string(question), 3000)) << session.output();
        // A blocking terminal again: the question waits for its answer.
        EXPECT_LE(session.cpu_ticks_over(idle_window_ms), idle_ticks_bound);
        EXPECT_EQ(count_of(session.output(), returned), 1u) << session.output();
        session.type("n\n");
        EXPECT_TRUE(session.wait_for(cancelled, 3000)) << session.output();
    };
    for (const char *shell : {"shells/raw", "shells/nonblocking"}) {
        SCOPED_TRACE(shell);
        run(shell);
    }
}

TEST_F(line_mode, ctrl_c_in_a_shell_without_job_control_stops_only_the_shell)
{
    world.write("shells/sleeps", "#!/bin/sh\necho SHELL SLEEPING\nexec sleep 30\n");
    pty_session session(console_with_shell(world.path("shells/sleeps"), "0755", {"--plain"}));
    ASSERT_TRUE(confirm_shell(session)) << session.output();
    ASSERT_TRUE(session.wait_for("SHELL SLEEPING", 3000));
    session.type("\x03");
    ASSERT_TRUE(session.wait_for(returned, 3000)) << session.output();
    ASSERT_TRUE(session.wait_for(hint, 3000, 2)) << "the console goes on";
    session.type("shell\n");
    EXPECT_TRUE(session.wait_for(question, 3000, 2)) << session.output();
}

// A shell stopped by job control (Ctrl-Z at a prompt, SIGSTOP from inside) never leaves
// the console waiting for good: the shell goes on, and the console is back within two
// seconds of the shell's end.
TEST_F(line_mode, a_stopped_shell_goes_on_and_the_console_returns_after_it)
{
    world.write("shells/stops", "#!/bin/sh\necho SHELL STOPS\nkill -STOP $$\necho SHELL WAITING\nread line\n"
                                "echo \"SHELL GOT $line\"\n");
    struct stop_case {
        const char *name;
        const char *shell;
        const char *stop;  // typed once the shell waits
    };
    const stop_case cases[] = {
        {"Ctrl-Z at the shell's prompt", "shells/waits", "\x1a"},
        {"SIGSTOP from inside the shell", "shells/stops", ""},
    };
    auto run = [&](const stop_case &c) {
        pty_session session(console_with_shell(world.path(c.shell), "0755", {"--plain"}));
        ASSERT_TRUE(confirm_shell(session)) << session.output();
        ASSERT_TRUE(session.wait_for("SHELL WAITING", 3000)) << session.output();
        session.type(c.stop);
        session.drain(300);
        auto typed = std::chrono::steady_clock::now();
        session.type("done\n");
        ASSERT_TRUE(session.wait_for("SHELL GOT done", 2000)) << session.output();
        EXPECT_TRUE(session.wait_for(returned, 2000)) << session.output();
        EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::seconds(2));
        EXPECT_TRUE(session.wait_for(hint, 3000, 2)) << session.output();
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(3000), 0);
    };
    for (const stop_case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// Our maintenance shell program against fake account databases, bound over the machine's
// inside a private mount namespace.
TEST_F(line_mode, our_maintenance_shell_authenticates_root)
{
    // crypt("secret") with SHA-512 and a fixed salt.
    const std::string hash = "$6$abcdefgh$ltjgWl6579NluT/Vi1nwEvcil.G5Nbc4NiXZaNGStk8PSwGfQv72N2CKPPrVACtLtip/"
                             "cZ/1GM/O6IND4WQhG.";
    const std::string banner = "Type exit or press Ctrl-D to return to the status console.";
    const std::string prompt = "Give root password for maintenance";
    const std::string locked = "The root account is locked";
    const std::string working = "root-shell-42";
    struct auth_case {
        const char *name;
        std::string password_field;
        std::string root_shell;
        std::string setting;  // the setting file's text, none when empty
        const char *setting_mode;
        std::vector<input_step> steps;
        bool opens;
    };
    const std::string check = "echo root-shell-$((6 * 7))\n";
    // The shell on the terminal, whole, though the console's standard error goes to a
    // file: its errors on the screen, interactive, and Ctrl-C ends the foreground command,
    // not the shell.
    const std::vector<input_step> interactive = {
        {"ls /nonexistent-ondrela\n", "No such file or directory"},
        {"case $- in *i*) echo interactive-$((6 * 7));; esac\n", "interactive-42"},
        {"echo sleeping-$((6 * 7)); sleep 30\n", "sleeping-42", 1, "", 500},
        {"\x03", "sleeping-42"},
        {"echo alive-$((6 * 7))\n", "alive-42"},
    };
    auto then = [](std::vector<input_step> steps, const std::vector<input_step> &more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const auth_case cases[] = {
        {"right password", hash, "/bin/sh", "", "", {{"", prompt}, {"secret\n", "# "}, {check, working}}, true},
        {"right password, bash", hash, "/bin/bash", "", "",
         then({{"", prompt}, {"secret\n", "# "}, {check, working}}, interactive), true},
        {"empty password, bash", "", "/bin/bash", "", "", then({{"", banner}, {check, working}}, interactive), true},
        {"wrong password, then Ctrl-D",
         hash, "/bin/sh", "", "",
         {{"", prompt}, {"wrong\n", "Login incorrect"}, {"", prompt, 2}, {check, prompt, 3}, {"\x04", returned}},
         false},
        {"empty password", "", "/bin/sh", "", "", {{"", banner}, {check, working}}, true},
        {"nologin as root's shell", "", "/usr/sbin/nologin", "", "", {{"", banner}, {check, working}}, true},
        {"missing root shell and a password", hash, "/nonexistent/shell", "", "",
         {{"", prompt}, {"secret\n", "# "}, {check, working}}, true},
        {"locked", "!" + hash, "/bin/sh", "", "", {{"", locked}, {check, returned}}, false},
        // Ctrl-Z at the closing prompt stops the shell program; it goes on and returns.
        {"locked, Ctrl-Z at the prompt", "!" + hash, "/bin/sh", "", "",
         {{"", "Press Enter to return to the status console."}, {"\x1a\n", returned}}, false},
        {"locked, opted in", "*", "/bin/sh", "LOCKED_ROOT=open\n", "644",
         then({{"", banner}, {check, working}}, interactive), true},
        {"locked, opt-in writable by anyone", "!", "/bin/sh", "LOCKED_ROOT=open\n", "666",
         {{"", locked}, {"\n", returned}}, false},
    };
    auto run = [&](const auth_case &c) {
        test_world accounts;
        accounts.write("passwd", "root:x:0:0:root:/root:" + c.root_shell + "\n");
        accounts.write("shadow", "root:" + c.password_field + ":19000:0:99999:7:::\n");
        if (!c.setting.empty()) {
            accounts.write("setting", c.setting);
            chmod(accounts.path("setting").c_str(), static_cast<mode_t>(std::stoi(c.setting_mode, nullptr, 8)));
        }
        pty_session session(
            console_with_shell(our_shell, "0755", {"--plain"}, accounts.path(""), accounts.path("console-errors")));
        ASSERT_TRUE(confirm_shell(session)) << session.output();
        ASSERT_TRUE(session.wait_for(banner, 5000)) << session.output();
        for (const input_step &step : c.steps) {
            session.type(step.typed);
            ASSERT_TRUE(session.wait_for(step.shown, 5000, step.count)) << "after " << step.typed << "\n"
                                                                          << session.output();
            session.drain(step.settle_ms);
            // The password prompt drops what was typed before it switched echo off.
            if (step.shown == prompt) {
                ASSERT_TRUE(session.wait_for_echo_off(5000)) << session.output();
            }
        }
        EXPECT_EQ(session.output().find("This account is currently not available"), std::string::npos);
        EXPECT_EQ(session.output().find(working) != std::string::npos, c.opens) << session.output();
        if (c.opens) {
            session.type("exit\n");
            EXPECT_TRUE(session.wait_for(returned, 5000)) << session.output();
        }
        EXPECT_TRUE(session.wait_for(hint, 5000, 2)) << session.output();
        EXPECT_EQ(read_file(accounts.path("console-errors")), "") << "the shell wrote past its terminal";
    };
    for (const auth_case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

}  // namespace

#include "console_fixture.h"

#include "test_world.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {


// Makes one literal shell word. A single quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string &text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

// Mount set-up inside the private namespace: the journal directories and the shell
// directory are replaced by fresh tmpfs mounts, so nothing of the test machine's is
// read or written.
std::string namespace_setup(const console_launch &launch, const std::string &directory, const std::string &journal_dir)
{
    std::ostringstream script;
    script << "set -e\n";
    if (launch.private_journal) {
        script << "mount -t tmpfs tmpfs /run/log\n"
               << "mount -t tmpfs tmpfs /var/log/journal\n"
               << "if ! grep -Eq '^[0-9a-f]{32}$' /etc/machine-id 2>/dev/null; then\n"
               << "  echo 0123456789abcdef0123456789abcdef > " << quoted(directory + "/machine-id") << "\n"
               << "  mount --bind " << quoted(directory + "/machine-id") << " /etc/machine-id\n"
               << "fi\n"
               << "machine=$(cat /etc/machine-id)\n"
               << "mkdir -p /run/log/journal/$machine\n"
               << "mount --bind " << quoted(journal_dir) << " /run/log/journal/$machine\n";
    }
    if (launch.private_shell_dir) {
        script << "if [ -d /usr/libexec/vorn ]; then mount -t tmpfs tmpfs /usr/libexec/vorn;\n"
               << "else mount -t tmpfs tmpfs /usr/libexec; mkdir /usr/libexec/vorn; fi\n";
        if (!launch.shell_script.empty()) {
            script << "cp " << quoted(directory + "/test-shell") << " /usr/libexec/vorn/ondrela-maintenance-shell\n"
                   << "chmod 755 /usr/libexec/vorn/ondrela-maintenance-shell\n";
        }
    }
    auto cover_library = [&](const std::string &soname, const std::string &cover) {
        script << "mount --bind " << quoted(cover) << " \"$(ldconfig -p | awk '$1 == \"" << soname
               << "\" { print $NF; exit }')\"\n";
    };
    for (const std::string &soname : launch.hidden_libraries) {
        script << ": > " << quoted(directory + "/empty-library") << "\n";
        cover_library(soname, directory + "/empty-library");
    }
    for (const std::string &soname : launch.fifo_libraries) {
        script << "[ -p " << quoted(directory + "/fifo-library") << " ] || mkfifo "
               << quoted(directory + "/fifo-library") << "\n";
        cover_library(soname, directory + "/fifo-library");
    }
    for (const auto &[soname, library] : launch.replaced_libraries)
        cover_library(soname, library);
    script << "set +e\n";
    return script.str();
}

}  // namespace

void console_test::SetUp()
{
    char pattern[] = "/tmp/ondrela-screen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    world = directory + "/world";
    journal_dir = directory + "/journal";
    fs::copy(SAMPLE_NODE_DIR, world, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directory(journal_dir);
}

void console_test::TearDown()
{
    // The terminal goes first because its session works in the directory removed next.
    terminal.reset();
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

void console_test::write_world_file(const std::string &relative_path, const std::string &text)
{
    write_file(world + "/" + relative_path, text);
}

bool console_test::start_console(const console_launch &launch)
{
    std::ostringstream script;
    script << "#!/bin/sh\n";
    bool private_mounts = launch.private_journal || launch.private_shell_dir || !launch.hidden_libraries.empty() ||
                          !launch.fifo_libraries.empty() || !launch.replaced_libraries.empty();
    if (private_mounts)
        script << namespace_setup(launch, directory, journal_dir);
    if (!launch.shell_script.empty())
        write_file(directory + "/test-shell", launch.shell_script);
    for (const status_input_entry &input : status_input_table)
        script << "export " << input.variable << "=" << quoted(world + "/" + std::string(world_path(input.input))) << "\n";
    script << "export TZ=UTC\n";
    script << "export ONDRELA_TEST_DIR=" << quoted(directory) << "\n";
    for (const std::string &setting : launch.environment)
        script << "export " << quoted(setting) << "\n";
    if (launch.unset_term)
        script << "unset TERM\n";
    if (!launch.host_name.empty())
        script << "hostname " << quoted(launch.host_name) << " || exit 1\n";
    script << "cd " << quoted(directory) << "\n";
    if (launch.zero_size_terminal)
        script << "stty rows 0 cols 0\n";
    if (launch.line_speed > 0)
        script << "stty " << launch.line_speed << "\n";
    // The terminal's settings before the console, to compare with those after it.
    script << "stty -a > stty-before.txt 2>&1\n";
    if (launch.interactive_shell)
        script << "export CONSOLE=" << quoted(CONSOLE_BINARY) << " PS1='$ '\n"
               << "exec bash --norc --noprofile -i\n";
    // Job control gives the console's job a group of its own and the terminal's foreground.
    if (launch.own_process_group)
        script << "set -m\n";
    // The inner shell records its own id and then becomes the console. What this shell
    // itself says about the console's end (a signal's name) goes to a file: a terminal
    // that takes no output must not keep it from recording the status.
    script << "exec 3>&2 2>launcher-messages.txt\n";
    script << "sh -c 'echo $$ > console.pid.tmp && mv console.pid.tmp console.pid && exec \"$@\" 2>&3 3>&-' "
              "console-start ";
    if (!launch.preload.empty())
        script << "env LD_PRELOAD=" << quoted(launch.preload) << " ";
    script << quoted(CONSOLE_BINARY) << " " << launch.arguments << "\n";
    script << "echo $? > console.exit.tmp\n"
           << "exec 2>&3 3>&-\n"
           << "stty -a > stty.txt 2>&1\n"
           << "mv console.exit.tmp console.exit\n"
           << "echo 'console ended'\n"
           << "exec sleep 600\n";
    write_file(directory + "/launch.sh", script.str());

    std::string command = "sh ";
    if (private_mounts || !launch.host_name.empty()) {
        command = "unshare ";
        if (private_mounts)
            command += "--mount --propagation private ";
        if (!launch.host_name.empty())
            command += "--uts ";
        command += "sh ";
    }
    terminal = std::make_unique<tmux_session>(directory, launch.columns, launch.lines);
    return terminal->start(command + quoted(directory + "/launch.sh"));
}

int console_test::console_pid()
{
    // 200 tries at 25 ms give up after about five seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::string text = read_file(directory + "/console.pid");
        if (!text.empty())
            return std::atoi(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

// Failures are recorded without ending the test, so callers must check for -1.
int console_test::start_console_showing_status(bool plain)
{
    console_launch launch;
    if (plain)
        launch.arguments = "--plain";
    if (!start_console(launch)) {
        ADD_FAILURE() << "tmux could not start";
        return -1;
    }
    int pid = console_pid();
    if (pid <= 0 || !terminal->wait_for_text(plain ? "Type shell and press Enter" : "Vorn contact")) {
        ADD_FAILURE() << "no status shown: " << terminal->screen_text();
        return -1;
    }
    return pid;
}

// Returns the console's status, or -1 on timeout; a zero timeout returns -1 without looking.
int console_test::wait_for_exit(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = read_file(directory + "/console.exit");
        if (!text.empty())
            return std::atoi(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

// Counts screen cells, not bytes, so a three-byte border character is one column. Cells past the
// line's end read as spaces: columns 1 to 3 of "ab" give "b" and two spaces. The column must not
// be negative.
std::string line_columns(const std::string &line, int column, int width)
{
    std::vector<screen_cell> cells = parse_escaped_line(line);
    std::string text;
    for (int i = column; i < column + width; ++i)
        text += i < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(i)].text : " ";
    return text;
}

std::string trim_right(const std::string &text)
{
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Returns an empty string for a correct layout, otherwise the first mismatch. The screen must be
// at least 74 by 20, or the border positions fall outside it.
std::string status_layout_fault(const std::vector<std::string> &screen, int columns, int lines)
{
    const std::string node_title = "compute-017 | VMW-4C4C4544-0042";
    const std::string help_line = " F1 Help   F2 Diagnostics   F3 Logs   F12 Shell";
    // The row indexing below relies on this count.
    if (static_cast<int>(screen.size()) != lines)
        return "the capture has " + std::to_string(screen.size()) + " lines";
    // newt centres the window's inside (on a screen of odd height it moves an odd top
    // row up by one); the border lies one cell outside.
    int inside_top = (lines - 17) / 2;
    // With 27 lines, 5 becomes 4; with 25, 4 stays.
    if (lines % 2 == 1 && inside_top % 2 == 1)
        --inside_top;
    // For 80 by 24 the inside starts at row 3, giving left 3, top 2, right 76 and bottom 20.
    int left = (columns - 72) / 2 - 1;
    int top = inside_top - 1;
    int right = left + 73;
    int bottom = top + 18;
    struct corner {
        int row, column;
        const char *text;
    };
    for (const corner &c : {corner{top, left, "┌"}, corner{top, right, "┐"}, corner{bottom, left, "└"},
                            corner{bottom, right, "┘"}}) {
        if (line_columns(screen[static_cast<size_t>(c.row)], c.column, 1) != c.text)
            return "no window corner " + std::string(c.text) + " at row " + std::to_string(c.row) + ", column " +
                   std::to_string(c.column);
    }
    if (line_columns(screen[static_cast<size_t>(top)], left + 1, 72).find("Ondrela status") == std::string::npos)
        return "the window title is not on row " + std::to_string(top);
    std::string first = line_columns(screen[0], 0, columns);
    if (first.substr(0, 13) != " Vorn Ondrela")
        return "no product title at the top left";
    // The 31-character title starts at column 48 of 80 and ends at 78, leaving one blank.
    int title_start = columns - 1 - static_cast<int>(node_title.size());
    if (first.substr(static_cast<size_t>(title_start)) != node_title + " ")
        return "the node title does not end at column " + std::to_string(columns - 2);
    if (trim_right(line_columns(screen[static_cast<size_t>(lines - 1)], 0, columns)) != help_line)
        return "no help line on the last line";
    return "";
}

// Both conditions must hold in the same capture, so a partly redrawn screen does not count.
bool laid_out_for(tmux_session &terminal, int columns, int lines)
{
    return terminal.wait_for([&](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Vorn contact") && status_layout_fault(screen, columns, lines).empty();
    });
}

void PrintTo(const window_case &c, std::ostream *out)
{
    *out << c.name;
}

::testing::AssertionResult console_test::start_console_in_window(const console_launch &launch,
                                                                 const window_case &window)
{
    if (!start_console(launch))
        return ::testing::AssertionFailure() << "tmux did not start";
    if (!terminal->wait_for_text("Vorn contact"))
        return ::testing::AssertionFailure() << "no status window:\n" << terminal->screen_text();
    if (window.key)
        terminal->send_keys({window.key});
    if (!terminal->wait_for_text(window.shown))
        return ::testing::AssertionFailure() << "no " << window.name << ":\n" << terminal->screen_text();
    terminal->settled_capture();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult console_test::write_behind_the_console(const std::string &text)
{
    int tty = open(terminal->pane_tty().c_str(), O_WRONLY | O_NOCTTY);
    if (tty < 0)
        return ::testing::AssertionFailure() << "cannot open " << terminal->pane_tty();
    ssize_t written = write(tty, text.data(), text.size());
    close(tty);
    if (written != static_cast<ssize_t>(text.size()))
        return ::testing::AssertionFailure() << "short write to " << terminal->pane_tty();
    return ::testing::AssertionSuccess();
}

// A per-test world for the real console: a private directory with a copy of the sample
// node, a launcher script that starts the console in tmux (inside a private mount
// namespace when the test needs the journal or the shell path replaced), and helpers
// to read what the console left behind.
#pragma once

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "tmux_session.h"

struct console_launch {
    int columns = 80;
    int lines = 24;
    // tmpfs over /run/log and /var/log/journal, with the test's journal directory bound
    // where the machine's runtime journal lives; the test machine's journal is never seen.
    bool private_journal = false;
    // Replace /usr/libexec/vorn inside the namespace: with this script as the
    // maintenance shell, or with nothing when it is empty.
    bool private_shell_dir = false;
    std::string shell_script;
    bool unset_term = false;
    // The host name the console sees, set in a private UTS namespace; empty: the machine's.
    std::string host_name;
    // The terminal reports 0x0 when the console starts, as a serial line does.
    bool zero_size_terminal = false;
    // The line's speed in baud (stty), as a relay to a slow serial line sets it on its
    // pseudo-terminal; 0 leaves the kernel's default, which counts as a local terminal.
    int line_speed = 0;
    // The console leads its own process group in the terminal's foreground, as under its
    // unit, instead of sharing the launcher's.
    bool own_process_group = false;
    std::vector<std::string> environment;  // extra NAME=value settings
    std::string arguments;
    // An interactive shell with job control takes the console's place in the pane; the
    // test starts the console from its prompt ("$ ", the console's path in $CONSOLE).
    bool interactive_shell = false;
    std::string preload;  // LD_PRELOAD for the console
    // Shared libraries (by soname) that the console cannot load: inside the private
    // namespace an empty file covers each where the loader finds it.
    std::vector<std::string> hidden_libraries;
    // Shared libraries (by soname) whose file a FIFO covers inside the private namespace:
    // a loader that opens it waits for a writer that never comes.
    std::vector<std::string> fifo_libraries;
    // Shared libraries (by soname) whose file another library takes the place of inside
    // the private namespace: {soname, path of the library that covers it}.
    std::vector<std::pair<std::string, std::string>> replaced_libraries;
};

// A window of the full screen for a table of cases: how it opens and a text it shows.
struct window_case {
    const char *name;
    const char *key;    // opens the window; nullptr: the status window itself
    const char *shown;  // a text of that window
};

void PrintTo(const window_case &c, std::ostream *out);

// The parameter name of a case (for INSTANTIATE_TEST_SUITE_P).
inline std::string window_case_name(const ::testing::TestParamInfo<window_case> &info)
{
    return info.param.name;
}

class console_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text to a file below the world atomically, so the console never reads half.
    void write_world_file(const std::string &relative_path, const std::string &text);
    // Starts the console; false when tmux could not start.
    bool start_console(const console_launch &launch);
    // The console's process id, once it runs.
    int console_pid();
    // Starts the console in line mode (plain) or the full screen and waits until it shows
    // the status; its process id, or -1 (with why in the test's log).
    int start_console_showing_status(bool plain);
    // Starts the console and opens the case's window; success once the window is drawn
    // whole (its text shown, the screen settled).
    ::testing::AssertionResult start_console_in_window(const console_launch &launch, const window_case &window);
    // Writes text to the console's terminal behind its back, as another program would.
    ::testing::AssertionResult write_behind_the_console(const std::string &text);
    // Waits for the console to end; its exit status, or -1 after the time-out.
    int wait_for_exit(std::chrono::milliseconds timeout);

    std::string directory;      // private to this test
    std::string world;          // copy of the sample node
    std::string journal_dir;    // the runtime journal directory seen by the console
    std::unique_ptr<tmux_session> terminal;
};

// Why screen does not show the status screen laid out for a terminal of columns x lines
// (the 72x17 window centred, "Vorn Ondrela" at the top left, the node title ending at
// column W-2, the help line on the last line); empty when it does.
std::string status_layout_fault(const std::vector<std::string> &screen, int columns, int lines);

// Waits until terminal shows the status screen laid out for columns x lines.
bool laid_out_for(tmux_session &terminal, int columns, int lines);

// The text of the columns column .. column + width - 1 of a captured line (blank-padded).
std::string line_columns(const std::string &line, int column, int width);
std::string trim_right(const std::string &text);

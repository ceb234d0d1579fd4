// Runs a program on a fresh pseudo-terminal, as an operator at the console would meet
// it: the test types into the terminal and reads back the raw bytes the program wrote.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "child_process.h"

class pty_session {
public:
    // Starts argv[0] (searched in PATH) on a new terminal of 80x24 with the current
    // environment; as its controlling terminal, or else in a session without one.
    explicit pty_session(const std::vector<std::string> &argv, bool controlling_terminal = true);
    ~pty_session();
    pty_session(const pty_session &) = delete;
    pty_session &operator=(const pty_session &) = delete;

    pid_t pid() const { return process_.pid(); }
    // Everything read from the terminal so far.
    const std::string &output() const { return output_; }

    // Reads until the output holds needle `count` times or the time runs out.
    bool wait_for(std::string_view needle, int timeout_ms, size_t count = 1);
    // Reads whatever arrives within timeout_ms.
    void drain(int timeout_ms);
    // Reads as a slow line does: at most bytes_per_second, in small pieces, for timeout_ms.
    void read_slowly(int bytes_per_second, int timeout_ms);
    void type(std::string_view text);
    // Closes our end of the terminal, as a line does that drops.
    void hang_up();
    // User and system CPU time the process has used so far, in clock ticks.
    long cpu_ticks() const;
    // The CPU ticks the process uses while the test reads its output for timeout_ms.
    long cpu_ticks_over(int timeout_ms);
    // Reads until the program has switched echo off on the terminal (a password prompt
    // is ready for its answer) or the time runs out.
    bool wait_for_echo_off(int timeout_ms);
    // Waits for the program to end; its exit status, or -1 when it did not end in time
    // or ended by a signal.
    int wait_exit(int timeout_ms);
    // The signal that ended the program, or 0.
    int exit_signal() const { return process_.exit_signal(); }
    // The terminal's own side, as the program has it (for what a line does to it).
    std::string terminal_name() const;

private:
    bool read_some(int timeout_ms);

    child_process process_;
    int master_ = -1;
    bool closed_ = false;
    std::string output_;
};

size_t count_of(std::string_view text, std::string_view needle);

// Stops (held) or restarts the output of the terminal device, as a line that stops
// reading does: the program's writes to it block meanwhile. False when it cannot.
bool hold_terminal_output(const std::string &device, bool held);

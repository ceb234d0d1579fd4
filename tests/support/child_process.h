// A program started by a test and owned by it: run from argv with extra environment,
// on a new pseudo-terminal or on descriptors the caller plumbs, waited for with a
// deadline, sampled through /proc, and killed with its session or process group when its
// owner goes.
// The ways the tests run the console (pty_session, console_process) are built on it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct process_sample {
    long descriptors;       // entries of /proc/<pid>/fd
    long rss_kib;           // VmRSS
    long peak_rss_kib;      // VmHWM
    long long bytes_read;   // rchar of /proc/<pid>/io
};

// The readings of /proc for any process of the test's user.
process_sample sample_process(pid_t pid);

class child_process {
public:
    child_process() = default;
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // Starts argv[0] (searched in PATH). in_child runs in the child before the exec (to
    // set up its descriptors). With terminal_master, the child gets a new 80x24 terminal
    // as its standard descriptors, and the master end is stored there; the terminal is
    // its controlling terminal, or else it runs in a new session without one (a hang-up
    // then sends it no SIGHUP). False when the process could not be created.
    bool start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extra_env,
               const std::function<void()> &in_child = {}, int *terminal_master = nullptr,
               bool controlling_terminal = true);

    pid_t pid() const { return pid_; }
    // Whether it has ended (its exit status is known).
    bool ended() const { return ended_; }
    // The signal that ended it, or 0.
    int exit_signal() const { return exit_signal_; }
    // Waits for the end; the exit status, or -1 when it ended by a signal or not in time
    // (killed then when kill_at_deadline). between(ms) runs while waiting and may block
    // for up to ms milliseconds (to read the program's output meanwhile).
    int wait_exit(int timeout_ms, bool kill_at_deadline, const std::function<void(int)> &between = {});
    // Waits until the process stops itself (SIGSTOP); false when it ended or time ran out.
    bool wait_stopped(int timeout_ms);
    void resume();
    process_sample sample() const { return sample_process(pid_); }
    // Kills the process now, if it is still there, and reaps it; with it every process
    // left in its session (on a terminal) or in its process group (otherwise).
    void end();

private:
    // Whether it has ended, without collecting it: the zombie keeps its id, and so that
    // of its session and group, from being taken by another process before end().
    bool poll_end(int *exit_status);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exit_signal_ = 0;
    bool collected_ = false;
    bool leads_session_ = false;
};

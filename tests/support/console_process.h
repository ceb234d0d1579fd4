// The console run as a separate process for the fault tests: standard input from
// /dev/null, standard output on a pipe that a thread drains, optionally as an
// unprivileged user, and the readings of /proc a test samples while it is stopped.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "child_process.h"

class console_process {
public:
    // argv[0] is the program; extra_env is added to (and overrides) the test's environment.
    // Standard input is input when given (it stays the caller's to close), else /dev/null.
    console_process(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extra_env,
                    int input = -1);
    ~console_process();
    console_process(const console_process &) = delete;
    console_process &operator=(const console_process &) = delete;

    pid_t pid() const { return process_.pid(); }
    // Waits until the process stops itself (SIGSTOP); false when it ended or time ran out.
    bool wait_stopped(int timeout_ms) { return process_.wait_stopped(timeout_ms); }
    void resume() { process_.resume(); }
    // Its exit status, or -1 when it did not end in time (it is killed then) or was killed.
    int wait_exit(int timeout_ms);
    process_sample sample() const { return process_.sample(); }
    // Everything written to standard output; complete once wait_exit has returned.
    const std::string &output() const { return output_; }

private:
    child_process process_;
    int output_fd_ = -1;
    std::thread drain_;
    std::string output_;
};

// The fast test clock to preload (path from the build), with its settings.
std::map<std::string, std::string> fast_clock(unsigned long passes, unsigned long stop_every = 0);

// argv that runs program as user nobody and group nogroup without supplementary groups.
std::vector<std::string> as_nobody(std::vector<std::string> argv);

/*
 * Forks a program onto a pseudo-terminal or into a process group of its own, then follows it with
 * wait calls until it is reaped. The end is tracked in two steps: poll_end sets ended_ but leaves
 * the zombie in place, while end(), or wait_stopped when its own waitpid meets the exit, reaps it
 * and sets collected_. Once collected_ is set, wait_exit and end() return at once and leave the
 * pid alone. The /proc sampling at the bottom stands apart and takes any pid.
 */
#include "child_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "file_text.h"
#include "process_ending.h"

namespace {

using steady = std::chrono::steady_clock;

// Whole milliseconds, rounded down and never negative: with 0.9 ms left the result is already 0,
// which the wait loops treat as time run out.
int remaining_ms(steady::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Expects lines such as "VmRSS:   5120 kB": the + 1 steps over the colon, strtol skips the blanks
// and stops at the unit, giving 5120. An absent field, or the empty text of a process that has
// gone, gives -1.
long status_field_kib(const std::string &status, const std::string &field)
{
    size_t at = status.find(field + ":");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + field.size() + 1, nullptr, 10);
}

}  // namespace

bool child_process::start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extra_env,
                          const std::function<void()> &in_child, int *terminal_master, bool controlling_terminal)
{
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (terminal_master && controlling_terminal) {
        pid_ = forkpty(terminal_master, nullptr, nullptr, &size);
    } else if (terminal_master) {
        int slave = -1;
        if (openpty(terminal_master, &slave, nullptr, nullptr, &size) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            // The new session takes the child's pid as its id, which is what lets end() pass pid_
            // to end_session. It also detaches the child from the terminal the test itself runs
            // on.
            setsid();
            for (int fd = 0; fd < 3; ++fd)
                dup2(slave, fd);
            close(slave);
            close(*terminal_master);
        } else {
            close(slave);
        }
    } else {
        // Parent and child both set the group because either may run first: the child is in it
        // before its exec, and the parent can rely on it as soon as start returns.
        pid_ = fork();
        // A group of its own, which the test ends whole, never the test's own.
        if (pid_ == 0)
            setpgid(0, 0);
        else if (pid_ > 0)
            setpgid(pid_, pid_);
    }
    leads_session_ = terminal_master != nullptr;
    if (pid_ == 0) {
        if (in_child)
            in_child();
        // Set in the child, so the test's own environment stays as it was. The last argument lets
        // an entry replace an inherited variable, and a PATH given here already applies to the
        // execvp search below.
        for (const auto &[name, value] : extra_env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test, which would otherwise run or be written twice. start still
        // returns true then; the caller sees exit status 126.
        _exit(126);
    }
    return pid_ > 0;
}

child_process::~child_process()
{
    end();
}

void child_process::end()
{
    if (pid_ <= 0 || collected_)
        return;
    // Whatever the program started in its session (a maintenance shell in a group of its
    // own) or group ends with it, also after the program itself has ended. Until it is
    // collected below, its id (and so the session's and group's) cannot be taken again.
    if (leads_session_)
        end_session(pid_);
    else
        end_process_group(pid_);
    kill(pid_, SIGKILL);
    // A child that ended earlier is a zombie, which the listing behind the calls above leaves out,
    // so it is reaped here.
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    collected_ = true;
}

bool child_process::poll_end(int *exit_status)
{
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended yet; si_pid then stays 0, so the
    // comparison with pid_ tells the two cases apart.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
        return false;
    ended_ = true;
    *exit_status = info.si_code == CLD_EXITED ? info.si_status : -1;
    // si_status holds the exit code after a normal exit but the signal number after a kill: a
    // SIGKILL gives *exit_status -1 and exit_signal_ 9.
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        exit_signal_ = info.si_status;
    return true;
}

int child_process::wait_exit(int timeout_ms, bool kill_at_deadline, const std::function<void(int)> &between)
{
    if (pid_ <= 0 || collected_)
        return -1;
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = -1;
        if (poll_end(&status))
            return status;
        // Checked after poll_end, so even a timeout of 0 notices a process that has already ended.
        if (remaining_ms(deadline) == 0) {
            if (kill_at_deadline)
                end();
            return -1;
        }
        // Slices of at most 50 ms keep the end from going unnoticed for long while the callback
        // blocks: with 120 ms left it is offered 50, then about 70 remain, then about 20.
        if (between)
            between(std::min(50, remaining_ms(deadline)));
        else
            usleep(1000);
    }
}

bool child_process::wait_stopped(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < deadline && !collected_) {
        int status = -1;
        if (poll_end(&status))
            return false;
        // WUNTRACED makes waitpid report stops too, and taking the report means the next call
        // waits for a new stop. If the process ends just after poll_end looked, this call reaps it
        // instead, so collected_ must be set to keep the pid from being used by end().
        if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) {
            if (WIFSTOPPED(status))
                return true;
            ended_ = true;
            collected_ = true;
            return false;
        }
        usleep(200);
    }
    return false;
}

void child_process::resume()
{
    kill(pid_, SIGCONT);
}

process_sample sample_process(pid_t pid)
{
    std::string proc = "/proc/" + std::to_string(pid);
    // The -1 values mark readings that could not be taken; descriptors counts up from 0.
    process_sample sample = {0, -1, -1, -1};
    if (DIR *fds = opendir((proc + "/fd").c_str())) {
        while (struct dirent *entry = readdir(fds)) {
            if (entry->d_name[0] != '.')
                ++sample.descriptors;
        }
        closedir(fds);
    }
    std::string status = read_file(proc + "/status");
    sample.rss_kib = status_field_kib(status, "VmRSS");
    sample.peak_rss_kib = status_field_kib(status, "VmHWM");
    std::string io = read_file(proc + "/io");
    size_t at = io.find("rchar:");
    if (at != std::string::npos)
        sample.bytes_read = std::strtoll(io.c_str() + at + 6, nullptr, 10);
    return sample;
}

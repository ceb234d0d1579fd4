/*
 * Runs a program with its output on a pipe and collects that output on a second thread, so a full
 * pipe does not block the program while the test waits for it or samples it. The thread finishes
 * at end of file, once every write end is closed, so the destructor and wait_exit deal with the
 * process first and join afterwards. output_ belongs to the thread until that join.
 */
#include "console_process.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

console_process::console_process(const std::vector<std::string> &argv,
                                 const std::map<std::string, std::string> &extra_env, int input)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    process_.start(argv, extra_env, [&] {
        // The pipe is close-on-exec, but dup2 clears that flag on the copy, so standard output
        // survives the exec.
        dup2(input >= 0 ? input : open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        // Only the three standard descriptors reach the console, so that its count is its own.
        close_range(3, ~0u, 0);
    });
    // The parent's copy of the write end has to go, or the drain thread would never see end of
    // file and the joins would hang.
    close(ends[1]);
    output_fd_ = ends[0];
    drain_ = std::thread([this] {
        char buffer[65536];
        ssize_t count;
        while ((count = read(output_fd_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0)
                output_.append(buffer, static_cast<size_t>(count));
        }
    });
}

console_process::~console_process()
{
    process_.end();
    if (drain_.joinable())
        drain_.join();
    if (output_fd_ >= 0)
        close(output_fd_);
}

int console_process::wait_exit(int timeout_ms)
{
    int status = process_.wait_exit(timeout_ms, true);
    if (drain_.joinable())
        drain_.join();
    return status;
}

// A value of 0 switches the matching setting off in the preloaded clock.
std::map<std::string, std::string> fast_clock(unsigned long passes, unsigned long stop_every)
{
    return {{"LD_PRELOAD", ONDRELA_FAST_CLOCK_PATH},
            {"ONDRELA_FAST_CLOCK_PASSES", std::to_string(passes)},
            {"ONDRELA_FAST_CLOCK_STOP_EVERY", std::to_string(stop_every)}};
}

// setpriv changes the ids and then execs the rest of argv in place, so the pid the test holds is
// still that of the program.
std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
}

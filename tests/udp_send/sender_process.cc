/*
 * Forks a child, gives it the requested rights and runs the program in it while the parent
 * collects both output streams. The child puts the write ends of two pipes in place of its
 * standard output and error, and the parent reads until both close or time runs out, then reaps
 * the child. A problem in the parent is reported as failure text, while a child that cannot get as
 * far as exec ends with status 126, or 127 when exec itself fails.
 */
#include "sender_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody_id = 65534;

// Runs in the child between fork and exec; returns 1 when the rights are in place.
int drop_rights(sender_rights rights)
{
    switch (rights) {
    case sender_rights::root:
        return 1;
    case sender_rights::nobody:
        // Groups go first and the user id last: once the user id is no longer root, the process
        // may not change the others. Setting the real, effective and saved ids leaves none to
        // return to.
        return setgroups(0, nullptr) == 0 && setresgid(nobody_id, nobody_id, nobody_id) == 0 &&
               setresuid(nobody_id, nobody_id, nobody_id) == 0;
    case sender_rights::root_without_bind_cap:
        // Root gains only what the bounding set allows at exec.
        return prctl(PR_CAPBSET_DROP, CAP_NET_BIND_SERVICE, 0, 0, 0) == 0;
    }
    return 0;
}

[[noreturn]] void exec_child(const char *program, const char *name,
                             const std::vector<std::string> &arguments, sender_rights rights,
                             int output, int error)
{
    // The pipes are close-on-exec, but dup2 leaves that flag off the copies, so these two survive
    // into the sender.
    if (dup2(output, STDOUT_FILENO) < 0 || dup2(error, STDERR_FILENO) < 0) {
        _exit(126);
    }
    int null_input = open("/dev/null", O_RDONLY);
    if (null_input < 0 || dup2(null_input, STDIN_FILENO) < 0) {
        _exit(126);
    }
    if (!drop_rights(rights)) {
        const char message[] = "test harness: cannot drop rights\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(126);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Error texts are compared with the C library's untranslated ones.
    setenv("LC_ALL", "C", 1);
    execv(program, argv.data());
    _exit(127);
}

// Reads both pipes until they close or the deadline passes; returns 1 when both closed.
int drain_pipes(int output, int error, sender_result &result, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd waits[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    std::string *targets[2] = {&result.standard_output, &result.standard_error};
    int open_pipes = 2;
    while (open_pipes > 0) {
        // The time left is worked out anew each round, so timeout_ms bounds the whole reading and
        // not each wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        int ready = poll(waits, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return 0;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data sets POLLHUP and not POLLIN, so any event leads to a read,
            // which then returns 0 for a closed pipe.
            if (waits[i].fd < 0 || waits[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t count = read(waits[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll ignores a negative descriptor; run_sender still closes the real one.
                waits[i].fd = -1;
                --open_pipes;
            }
        }
    }
    return 1;
}

} // namespace

sender_result run_sender(const char *program, const char *name,
                         const std::vector<std::string> &arguments, sender_rights rights,
                         int timeout_ms)
{
    sender_result result;
    int output[2];
    int error[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        result.failure = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (pipe2(error, O_CLOEXEC) != 0) {
        result.failure = std::string("pipe: ") + std::strerror(errno);
        close(output[0]);
        close(output[1]);
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        exec_child(program, name, arguments, rights, output[1], error[1]);
    }
    // With these copies open the parent would not see end of file, and a run would last until the
    // timeout.
    close(output[1]);
    close(error[1]);
    if (child < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
    } else {
        if (!drain_pipes(output[0], error[0], result, timeout_ms)) {
            result.failure = "the sender did not finish in time";
            // Without the kill, waitpid below could block for as long as the sender runs.
            kill(child, SIGKILL);
        }
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.exit_status = WEXITSTATUS(status);
        }
    }
    close(output[0]);
    close(error[0]);
    return result;
}

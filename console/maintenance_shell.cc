#include "maintenance_shell.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "handles.h"
#include "stop_signal.h"

namespace {

// The child: default stop actions, then the program. Only returns through _exit, after
// sending the reason for a failed start to the parent.
[[noreturn]] void start_shell_child(const char *program_path, unique_fd read_end, int write_end)
{
    read_end.reset();
    int failed = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        if (install_signal_handler(signal_number, nullptr) != 0) {
            failed = 1;
            break;
        }
    }
    if (!failed)
        execl(program_path, "ondrela-maintenance-shell", static_cast<char *>(nullptr));
    int32_t reason = errno;
    while (write(write_end, &reason, sizeof reason) < 0 && errno == EINTR) {
    }
    _exit(127);
}

void wait_for_child(pid_t child)
{
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int run_maintenance_shell_at(const char *program_path)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return errno;
    unique_fd read_end(ends[0]);
    unique_fd write_end(ends[1]);

    int flags = fcntl(write_end.get(), F_GETFD);
    if (flags < 0 || fcntl(write_end.get(), F_SETFD, flags | FD_CLOEXEC) < 0)
        return errno;

    pid_t child = fork();
    if (child < 0)
        return errno;
    if (child == 0)
        start_shell_child(program_path, std::move(read_end), write_end.get());

    write_end.reset();
    int32_t reason = 0;
    ssize_t count;
    while ((count = read(read_end.get(), &reason, sizeof reason)) < 0 && errno == EINTR) {
    }
    int result = count < 0 ? errno : 0;
    read_end.reset();
    wait_for_child(child);
    return count == static_cast<ssize_t>(sizeof reason) ? reason : result;
}

int run_maintenance_shell()
{
    return run_maintenance_shell_at(maintenance_shell_path);
}

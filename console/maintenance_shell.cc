#include "maintenance_shell.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "handles.h"
#include "console_signals.h"

#ifndef ONDRELA_MAINTENANCE_SHELL_PATH
#error "the build names the maintenance shell's path (ONDRELA_LIBEXECDIR in CMakeLists.txt)"
#endif
const char maintenance_shell_path[] = ONDRELA_MAINTENANCE_SHELL_PATH;

namespace {

// The child: the terminal on all three standard descriptors, its own process group in
// the terminal's foreground, so that Ctrl-C and a shell's job control reach the shell
// and never the console; default stop actions; then the program. Only returns through
// _exit, after sending the reason for a failed start to the parent.
[[noreturn]] void start_shell_child(const char *program_path, const console_terminal &terminal, unique_fd read_end,
                                    int write_end)
{
    read_end.reset();
    give_standard_descriptors_the_terminal(terminal);
    setpgid(0, 0);
    lend_terminal(terminal, getpid());
    if (install_console_signals(signal_mode_shell_child) == 0)
        execl(program_path, "ondrela-maintenance-shell", static_cast<char *>(nullptr));
    int32_t reason = errno;
    while (write(write_end, &reason, sizeof reason) < 0 && errno == EINTR) {
    }
    _exit(127);
}

}  // namespace

int run_maintenance_shell_at(console_terminal &terminal, const char *program_path)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return errno;
    unique_fd read_end(ends[0]);
    unique_fd write_end(ends[1]);

    int flags = fcntl(write_end.get(), F_GETFD);
    if (flags < 0 || fcntl(write_end.get(), F_SETFD, flags | FD_CLOEXEC) < 0)
        return errno;

    // From here the shell holds the terminal: a stop waits for it (its deadline too).
    terminal.lent = 1;
    pid_t child = fork();
    if (child < 0) {
        terminal.lent = 0;
        return errno;
    }
    if (child == 0)
        start_shell_child(program_path, terminal, std::move(read_end), write_end.get());
    // Also here, so the group exists whichever process runs first.
    setpgid(child, child);

    write_end.reset();
    int32_t reason = 0;
    ssize_t count;
    while ((count = read(read_end.get(), &reason, sizeof reason)) < 0 && errno == EINTR) {
    }
    int result = count < 0 ? errno : 0;
    read_end.reset();
    take_terminal_back(terminal, child);
    rearm_stop_deadline();
    return count == static_cast<ssize_t>(sizeof reason) ? reason : result;
}

int run_maintenance_shell(console_terminal &terminal)
{
    return run_maintenance_shell_at(terminal, maintenance_shell_path);
}

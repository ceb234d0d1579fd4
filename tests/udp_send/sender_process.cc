#include "sender_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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
        return setgroups(0, nullptr) == 0 && setresgid(nobody_id, nobody_id, nobody_id) == 0 &&
               setresuid(nobody_id, nobody_id, nobody_id) == 0;
    case sender_rights::root_without_bind_cap:
        // Root gains only what the bounding set allows at exec.
        return prctl(PR_CAPBSET_DROP, CAP_NET_BIND_SERVICE, 0, 0, 0) == 0;
    case sender_rights::root_without_setpcap:
        return prctl(PR_CAPBSET_DROP, CAP_SETPCAP, 0, 0, 0) == 0;
    }
    return 0;
}

[[noreturn]] void exec_child(const char *program, const char *name,
                             const std::vector<std::string> &arguments, sender_rights rights,
                             int output, int error, bool traced)
{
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
    if (traced) {
        // A sanitized sender's leak check stops the process with ptrace of its own, which
        // cannot work while the test traces it; the untraced runs still check leaks.
        const char *options = std::getenv("ASAN_OPTIONS");
        std::string traced_options = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", traced_options.c_str(), 1);
        // The exec stops the child with SIGTRAP before the sender's first instruction.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(126);
        }
    }
    execv(program, argv.data());
    _exit(127);
}

// The child's standard output and error, read as they fill.
struct child_pipes {
    pollfd waits[2];
    std::string *targets[2];
    int open_pipes = 2;
};

child_pipes watch_pipes(int output, int error, sender_result &result)
{
    return {{{output, POLLIN, 0}, {error, POLLIN, 0}},
            {&result.standard_output, &result.standard_error}, 2};
}

// Waits up to `wait_ms` for either pipe and reads what is there; returns 0 on a poll
// error.
int read_pipes(child_pipes &pipes, int wait_ms)
{
    int ready = poll(pipes.waits, 2, wait_ms);
    if (ready < 0 && errno != EINTR) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (pipes.waits[i].fd < 0 || pipes.waits[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t count = read(pipes.waits[i].fd, buffer, sizeof buffer);
        if (count > 0) {
            pipes.targets[i]->append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            pipes.waits[i].fd = -1;
            --pipes.open_pipes;
        }
    }
    return 1;
}

using deadline_clock = std::chrono::steady_clock;

int milliseconds_left(deadline_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - deadline_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both pipes until they close or the deadline passes; returns 1 when both closed.
int drain_pipes(child_pipes &pipes, deadline_clock::time_point deadline)
{
    while (pipes.open_pipes > 0) {
        int left = milliseconds_left(deadline);
        if (left == 0 || !read_pipes(pipes, left)) {
            return 0;
        }
    }
    return 1;
}

// Parses the capability lines and the no_new_privs flag of /proc/PID/status.
capability_state read_capability_state(pid_t pid)
{
    capability_state state;
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *status = std::fopen(path.c_str(), "r");
    if (status == nullptr) {
        return state;
    }
    struct field {
        const char *format;
        unsigned long long *value;
    };
    const field fields[] = {{"CapInh: %llx", &state.inheritable}, {"CapPrm: %llx", &state.permitted},
                            {"CapEff: %llx", &state.effective},   {"CapBnd: %llx", &state.bounding},
                            {"CapAmb: %llx", &state.ambient}};
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        for (const field &each : fields) {
            std::sscanf(line, each.format, each.value);
        }
        std::sscanf(line, "NoNewPrivs: %d", &state.no_new_privs);
    }
    std::fclose(status);
    return state;
}

// Copies up to `length` bytes of the tracee's memory at `address`; returns the count.
std::size_t read_tracee(pid_t pid, unsigned long long address, char *buffer, std::size_t length)
{
    std::string path = "/proc/" + std::to_string(pid) + "/mem";
    int memory = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = pread(memory, buffer + done, length - done, static_cast<off_t>(address + done));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    close(memory);
    return done;
}

// The NUL-terminated string at `address` in the tracee, read in small pieces so that
// the end of its mapping does not cut the read short.
std::string read_tracee_string(pid_t pid, unsigned long long address)
{
    std::string text;
    char piece[64];
    while (text.size() < 4096) {
        std::size_t got = read_tracee(pid, address + text.size(), piece, sizeof piece);
        const void *end = std::memchr(piece, '\0', got);
        if (end != nullptr) {
            text.append(piece, static_cast<std::size_t>(static_cast<const char *>(end) - piece));
            break;
        }
        if (got == 0) {
            break;
        }
        text.append(piece, got);
    }
    return text;
}

int read_tracee_family(pid_t pid, unsigned long long address)
{
    sa_family_t family = 0;
    if (read_tracee(pid, address, reinterpret_cast<char *>(&family), sizeof family) != sizeof family) {
        return -1;
    }
    return family;
}

// At a system-call stop: records the entry of an openat, a bind or a sendto.
void record_call(pid_t pid, std::vector<traced_moment> &moments)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
        return;
    }
    traced_moment moment;
    switch (info.entry.nr) {
    case SYS_openat:
        moment.call = "openat";
        moment.path = read_tracee_string(pid, info.entry.args[1]);
        break;
    case SYS_bind:
        moment.call = "bind";
        moment.family = read_tracee_family(pid, info.entry.args[1]);
        break;
    case SYS_sendto:
        moment.call = "sendto";
        moment.family = read_tracee_family(pid, info.entry.args[4]);
        break;
    default:
        return;
    }
    moment.held = read_capability_state(pid);
    moments.push_back(moment);
}

// Steps the traced child from stop to stop until it has ended; returns 1, or 0 when the
// deadline passed or tracing failed (the caller then kills it). Its pipes are read on
// the way, so that a full pipe cannot hold it.
int trace_child(pid_t child, child_pipes &pipes, deadline_clock::time_point deadline,
                sender_result &result, std::vector<traced_moment> &moments)
{
    bool started = false;
    for (;;) {
        if (milliseconds_left(deadline) == 0) {
            return 0;
        }
        int status = 0;
        pid_t stopped = waitpid(child, &status, WNOHANG | __WALL);
        if (stopped < 0) {
            return 0;
        }
        if (stopped == 0) {
            if (!read_pipes(pipes, 1)) {
                return 0;
            }
            continue;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return 1;
        }
        int resume_signal = 0;
        if (!started) {
            // The stop after the exec: from here on, every system call and the exit stop it.
            long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
            if (ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(options)) != 0) {
                return 0;
            }
            started = true;
        } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            record_call(child, moments);
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            traced_moment moment;
            moment.call = "exit";
            moment.held = read_capability_state(child);
            moments.push_back(moment);
        } else {
            resume_signal = WSTOPSIG(status);
        }
        if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<long>(resume_signal))) != 0) {
            return 0;
        }
    }
}

// Runs the sender, traced or not, and fills `result`.
sender_result run_child(const char *program, const char *name,
                        const std::vector<std::string> &arguments, sender_rights rights,
                        int timeout_ms, std::vector<traced_moment> *moments)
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
        exec_child(program, name, arguments, rights, output[1], error[1], moments != nullptr);
    }
    close(output[1]);
    close(error[1]);
    auto deadline = deadline_clock::now() + std::chrono::milliseconds(timeout_ms);
    child_pipes pipes = watch_pipes(output[0], error[0], result);
    if (child < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
    } else if (moments != nullptr) {
        if (!trace_child(child, pipes, deadline, result, *moments)) {
            result.failure = "the traced sender did not finish in time";
            kill(child, SIGKILL);
            waitpid(child, nullptr, __WALL);
        } else if (!drain_pipes(pipes, deadline)) {
            result.failure = "the traced sender's output did not end in time";
        }
    } else {
        if (!drain_pipes(pipes, deadline)) {
            result.failure = "the sender did not finish in time";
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

} // namespace

sender_result run_sender(const char *program, const char *name,
                         const std::vector<std::string> &arguments, sender_rights rights,
                         int timeout_ms)
{
    return run_child(program, name, arguments, rights, timeout_ms, nullptr);
}

sender_result run_traced_sender(const char *program, const char *name,
                                const std::vector<std::string> &arguments,
                                sender_rights rights, int timeout_ms,
                                std::vector<traced_moment> &moments)
{
    return run_child(program, name, arguments, rights, timeout_ms, &moments);
}

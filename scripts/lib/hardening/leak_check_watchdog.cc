// Sanitized builds only: the leak check at exit must end even when a SIGCONT meets it.
//
// The leak checker stops the process from a tracing child (PTRACE_ATTACH, which sends
// SIGSTOP) and waits for the stop, while the process spins in sched_yield. A SIGCONT
// that arrives in between discards the pending SIGSTOP, and both then wait for ever at
// full speed. One such SIGCONT is certain: when a terminal hangs up and its session's
// leader exits, the kernel sends SIGHUP and SIGCONT to the terminal's last foreground
// group, just when a console there that saw the hang-up is on its way out.
//
// So from the last exit handler on, a timer looks twice a second whether a tracer holds
// the process while it still runs: a stop that is due comes at the next return from the
// kernel, so seen on two ticks in a row, it was lost, and it is sent once more.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t tracer_seen = 0;

// The TracerPid of /proc/self/status, 0 when none (or unreadable). Only calls that are
// safe in a signal handler.
int tracer_pid()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[4096];
    ssize_t count = read(fd, text, sizeof text - 1);
    close(fd);
    if (count <= 0)
        return 0;
    text[count] = '\0';
    constexpr char key[] = "\nTracerPid:";
    for (char *at = text; *at; ++at) {
        int i = 0;
        while (key[i] && at[i] == key[i])
            ++i;
        if (key[i])
            continue;
        int pid = 0;
        for (char *digit = at + i; *digit == ' ' || *digit == '\t' || (*digit >= '0' && *digit <= '9'); ++digit) {
            if (*digit >= '0' && *digit <= '9')
                pid = pid * 10 + (*digit - '0');
        }
        return pid;
    }
    return 0;
}

void on_tick(int)
{
    int saved_errno = errno;
    int tracer = tracer_pid();
    if (tracer != 0 && tracer == tracer_seen)
        tgkill(getpid(), gettid(), SIGSTOP);
    tracer_seen = tracer;
    errno = saved_errno;
}

void watch_the_leak_check()
{
    struct sigaction action = {};
    action.sa_handler = on_tick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval every = {{0, 500000}, {0, 500000}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

// Runs after the sanitizer runtime has registered its own exit check, so this exit
// handler runs before it.
[[gnu::constructor]] void register_watch()
{
    atexit(watch_the_leak_check);
}

}  // namespace

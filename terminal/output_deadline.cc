#include "output_deadline.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The output is looked at every quarter of a second once a stop came; one that took
// nothing over a whole quarter is given up, so half a second after the stop at most.
constexpr long tick_milliseconds = 250;
constexpr int watched_fds[] = {STDOUT_FILENO, STDERR_FILENO};

struct watched_output {
    bool stalled;  // took nothing at the last tick
    int pending;   // bytes still queued then (-1 when the descriptor does not tell)
};

timer_t deadline_timer;
volatile sig_atomic_t prepared = 0;
volatile sig_atomic_t started = 0;
int null_fd = -1;
watched_output outputs[2] = {};

// Bytes written but not yet taken: the terminal's output queue, or a pipe's contents.
int pending_bytes(int fd)
{
    int count = 0;
    if (ioctl(fd, TIOCOUTQ, &count) == 0 || ioctl(fd, FIONREAD, &count) == 0)
        return count;
    return -1;
}

bool takes_output(int fd)
{
    struct pollfd output = {fd, POLLOUT, 0};
    return poll(&output, 1, 0) != 0;
}

// A slow line (a serial console at 9600 baud in the middle of a repaint) has no room now
// and then too, but it keeps taking bytes; only a line that took none since the last
// tick is stuck.
void on_tick(int)
{
    int saved_errno = errno;
    for (int i = 0; i < 2; ++i) {
        int fd = watched_fds[i];
        watched_output &watched = outputs[i];
        if (takes_output(fd)) {
            watched.stalled = false;
            continue;
        }
        int pending = pending_bytes(fd);
        if (watched.stalled && pending == watched.pending)
            dup2(null_fd, fd);
        watched.stalled = true;
        watched.pending = pending;
    }
    errno = saved_errno;
}

}  // namespace

int output_deadline_signal()
{
    return SIGRTMAX;
}

int prepare_output_deadline()
{
    null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0)
        return -1;
    // No SA_RESTART: a blocked write returns, and is made again on /dev/null.
    struct sigaction action = {};
    action.sa_handler = on_tick;
    sigemptyset(&action.sa_mask);
    if (sigaction(output_deadline_signal(), &action, nullptr) != 0)
        return -1;
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = output_deadline_signal();
    if (timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) != 0)
        return -1;
    prepared = 1;
    return 0;
}

void start_output_deadline()
{
    if (!prepared || started)
        return;
    started = 1;
    int saved_errno = errno;
    struct itimerspec ticks = {};
    ticks.it_value.tv_nsec = tick_milliseconds * 1000000L;
    ticks.it_interval = ticks.it_value;
    timer_settime(deadline_timer, 0, &ticks, nullptr);
    errno = saved_errno;
}

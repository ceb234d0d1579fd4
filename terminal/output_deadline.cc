#include "output_deadline.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr long deadline_milliseconds = 500;

timer_t deadline_timer;
volatile sig_atomic_t prepared = 0;
volatile sig_atomic_t started = 0;
int null_fd = -1;

bool takes_no_output(int fd)
{
    struct pollfd output = {fd, POLLOUT, 0};
    return poll(&output, 1, 0) == 0;
}

void on_deadline(int)
{
    int saved_errno = errno;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (takes_no_output(fd))
            dup2(null_fd, fd);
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
    // No SA_RESTART: the blocked write returns, and is made again on /dev/null.
    struct sigaction action = {};
    action.sa_handler = on_deadline;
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
    struct itimerspec once = {};
    once.it_value.tv_nsec = deadline_milliseconds * 1000000L;
    timer_settime(deadline_timer, 0, &once, nullptr);
    errno = saved_errno;
}

/* The test clock, loaded into the console with LD_PRELOAD: every wait that ends a pass
 * returns at once, so thousands of passes run in seconds while the product itself is
 * unchanged. In line mode that is the one-second wait (sleep, or poll and ppoll, with or
 * without standard input); on the
 * full screen it is the window's one-second wait for keys (poll on the terminal, and a
 * newt form's timer once a key came: newtFormRun waits in select with a time-out), which
 * expires at once when no key is waiting. Keys still arrive as typed.
 *
 * ONDRELA_FAST_CLOCK_GATE=path     the clock is fast only while this file exists (unset:
 *                                  always), so a test can first open a window at real speed.
 * ONDRELA_FAST_CLOCK_STOP_EVERY=k  the process stops itself (SIGSTOP) at every k-th fast
 *                                  wait, between two passes, so a test can sample it there.
 * ONDRELA_FAST_CLOCK_PASSES=n      at the n-th fast wait the process sends itself SIGTERM,
 *                                  the console's ordinary stop. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

static unsigned long waits;

static unsigned long setting(const char *name)
{
    const char *text = getenv(name);
    return text ? strtoul(text, NULL, 10) : 0;
}

static int fast_now(void)
{
    const char *gate = getenv("ONDRELA_FAST_CLOCK_GATE");
    return !gate || access(gate, F_OK) == 0;
}

static void count_wait(void)
{
    unsigned long stop_every = setting("ONDRELA_FAST_CLOCK_STOP_EVERY");
    unsigned long passes = setting("ONDRELA_FAST_CLOCK_PASSES");
    ++waits;
    if (stop_every && waits % stop_every == 0)
        raise(SIGSTOP);
    if (passes && waits >= passes)
        raise(SIGTERM);
}

unsigned int sleep(unsigned int seconds)
{
    static unsigned int (*real_sleep)(unsigned int);
    if (!fast_now()) {
        if (!real_sleep)
            real_sleep = (unsigned int (*)(unsigned int))dlsym(RTLD_NEXT, "sleep");
        return real_sleep(seconds);
    }
    count_wait();
    return 0;
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static int (*real_poll)(struct pollfd *, nfds_t, int);
    if (!real_poll)
        real_poll = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (!fast_now())
        return real_poll(fds, count, timeout);
    int ready = real_poll(fds, count, 0);
    count_wait();
    return ready;
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask)
{
    static int (*real_ppoll)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
    if (!real_ppoll)
        real_ppoll = (int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *))dlsym(
            RTLD_NEXT, "ppoll");
    if (!fast_now())
        return real_ppoll(fds, count, timeout, mask);
    struct timespec now = {0, 0};
    int ready = real_ppoll(fds, count, &now, mask);
    /* The stop this clock raises comes as it would during the wait: under the wait's own
     * mask, which lets in what the caller holds off outside its waits. */
    sigset_t outside;
    if (mask)
        sigprocmask(SIG_SETMASK, mask, &outside);
    count_wait();
    if (mask)
        sigprocmask(SIG_SETMASK, &outside, NULL);
    return ready;
}

int select(int count, fd_set *readable, fd_set *writable, fd_set *exceptional, struct timeval *timeout)
{
    static int (*real_select)(int, fd_set *, fd_set *, fd_set *, struct timeval *);
    if (!real_select)
        real_select = (int (*)(int, fd_set *, fd_set *, fd_set *, struct timeval *))dlsym(RTLD_NEXT, "select");
    /* newt's form wait is the one select with all three sets and a timeout; the library's
     * short waits for the rest of an escape sequence pass no write or exception set. */
    if (!timeout || !writable || !exceptional || !fast_now())
        return real_select(count, readable, writable, exceptional, timeout);
    struct timeval now = {0, 0};
    int ready = real_select(count, readable, writable, exceptional, &now);
    if (ready == 0)
        count_wait();
    return ready;
}

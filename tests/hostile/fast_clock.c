/* A test clock for the console, loaded with LD_PRELOAD: the one-second wait of each
 * line-mode pass (sleep, or poll on standard input) returns at once, so thousands of
 * passes run in seconds while the product itself is unchanged.
 *
 * ONDRELA_FAST_CLOCK_STOP_EVERY=k  the process stops itself (SIGSTOP) at every k-th wait,
 *                                  between two passes, so a test can sample it there.
 * ONDRELA_FAST_CLOCK_PASSES=n      at the n-th wait the process sends itself SIGTERM,
 *                                  the console's ordinary stop. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

static unsigned long waits;

static unsigned long setting(const char *name)
{
    const char *text = getenv(name);
    return text ? strtoul(text, NULL, 10) : 0;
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
    (void)seconds;
    count_wait();
    return 0;
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static int (*real_poll)(struct pollfd *, nfds_t, int);
    (void)timeout;
    if (!real_poll)
        real_poll = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    int ready = real_poll(fds, count, 0);
    count_wait();
    return ready;
}

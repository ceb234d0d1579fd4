/* A test clock for the full screen, loaded with LD_PRELOAD: the one-second timer of a
 * newt form (newtFormRun waits in select on the terminal with a timeout) expires at once
 * when no key is waiting, so thousands of screen passes or journal reloads run in
 * seconds while the console itself is unchanged. Keys still arrive as typed.
 *
 * ONDRELA_FAST_TIMER_GATE=path     the timer is fast only while this file exists (unset:
 *                                  always), so a test can first open a window at real speed.
 * ONDRELA_FAST_TIMER_STOP_EVERY=k  the process stops itself (SIGSTOP) at every k-th fast
 *                                  expiry, between two passes, so a test can sample it.
 * ONDRELA_FAST_TIMER_PASSES=n      at the n-th fast expiry the process sends itself
 *                                  SIGTERM, the console's ordinary stop. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

static unsigned long expiries;

static unsigned long setting(const char *name)
{
    const char *text = getenv(name);
    return text ? strtoul(text, NULL, 10) : 0;
}

static int fast_now(void)
{
    const char *gate = getenv("ONDRELA_FAST_TIMER_GATE");
    return !gate || access(gate, F_OK) == 0;
}

static void count_expiry(void)
{
    unsigned long stop_every = setting("ONDRELA_FAST_TIMER_STOP_EVERY");
    unsigned long passes = setting("ONDRELA_FAST_TIMER_PASSES");
    ++expiries;
    if (stop_every && expiries % stop_every == 0)
        raise(SIGSTOP);
    if (passes && expiries >= passes)
        raise(SIGTERM);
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
        count_expiry();
    return ready;
}

#include "console_signals.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

volatile sig_atomic_t stop_requested = 0;

namespace {

// What a signal does. Every handler calls only async-signal-safe functions
// (signal-safety(7)): write, poll, dup2, tcgetpgrp, tcsetpgrp, tcsetattr, tcflush,
// tcflow, fcntl, sigprocmask, sigaction, raise, timer_settime and _exit; errno is saved
// around them.
enum class signal_role {
    stop,             // stop_requested = 1, wake the windows, arm the deadline, give up the frame
    terminal_event,   // a new size, or a return from a stop: a flag and a wake
    redraw_key,       // SIGQUIT from the terminal: the redraw key; from anyone else: fatal
    fatal,            // put the terminal back, then the default action ends the process
    stop_deadline,    // the stop's own timer ran out: put the terminal back, exit 0
};

// Stand-ins for signal numbers that are not constants: SIGRTMIN and SIGRTMAX are asked
// of the C library at run time.
constexpr int every_realtime_signal = -1;  // SIGRTMIN .. SIGRTMAX - 1
constexpr int deadline_signal = -2;        // SIGRTMAX, the deadline timer's own

constexpr unsigned on_terminal = signal_mode_line_on_terminal | signal_mode_full_screen;
constexpr unsigned everywhere = signal_mode_unattended | on_terminal;

struct signal_row {
    int signal_number;
    signal_role role;
    int flags;
    unsigned modes;  // where the row is installed; elsewhere its signal gets back what it had
};

// No SA_RESTART for the stop: it must cut sleep, poll and a blocked write short; the
// deadline's signal, which anyone may send, restarts whatever it meets, so that it cannot
// cut a write short and lose what stdio held (its own timer ends the process anyway). The
// fatal rows run on the alternate stack, so a stack overflow still restores the
// terminal. Faults raised by the sanitizers' own handlers are left to them.
constexpr signal_row signal_table[] = {
    {SIGINT, signal_role::stop, 0, everywhere},
    {SIGTERM, signal_role::stop, 0, everywhere},
    {SIGHUP, signal_role::stop, 0, everywhere},
    {deadline_signal, signal_role::stop_deadline, SA_SIGINFO | SA_RESTART, everywhere},
    {SIGWINCH, signal_role::terminal_event, SA_RESTART, signal_mode_full_screen},
    {SIGCONT, signal_role::terminal_event, SA_RESTART, signal_mode_full_screen},
    {SIGQUIT, signal_role::redraw_key, SA_RESTART | SA_SIGINFO | SA_ONSTACK, signal_mode_full_screen},
    {SIGQUIT, signal_role::fatal, SA_ONSTACK, signal_mode_line_on_terminal},
    {SIGABRT, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGUSR1, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGUSR2, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGPIPE, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGALRM, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGSTKFLT, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGXCPU, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGXFSZ, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGVTALRM, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGPROF, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGIO, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGPWR, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGSYS, signal_role::fatal, SA_ONSTACK, on_terminal},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {SIGSEGV, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGBUS, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGFPE, signal_role::fatal, SA_ONSTACK, on_terminal},
    {SIGILL, signal_role::fatal, SA_ONSTACK, on_terminal},
#endif
    {every_realtime_signal, signal_role::fatal, SA_ONSTACK, on_terminal},
};

// A stop has this long to end the console; then the deadline ends it.
constexpr long stop_deadline_milliseconds = 900;

// Written once by prepare_console_signals, before any handler exists.
console_terminal *the_terminal = nullptr;
int wake_ends[2] = {-1, -1};
int null_fd = -1;
timer_t deadline_timer;
bool deadline_made = false;
alignas(16) char alternate_stack[64 * 1024];

// One flag per event, each written by its own handlers only: a handler that interrupts
// another never overwrites the other's event, as a shared word of bits would.
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t continue_pending = 0;
volatile sig_atomic_t redraw_pending = 0;

class errno_kept {
public:
    errno_kept() : saved_(errno) {}
    ~errno_kept() { errno = saved_; }
    errno_kept(const errno_kept &) = delete;
    errno_kept &operator=(const errno_kept &) = delete;

private:
    int saved_;
};

// A full pipe already says what another byte would, so neither end ever blocks.
void wake_windows()
{
    if (wake_ends[1] >= 0) {
        ssize_t ignored = write(wake_ends[1], "", 1);
        (void)ignored;
    }
}

void note_event(volatile sig_atomic_t &pending)
{
    pending = 1;
    wake_windows();
}

// The event's bit when it came, clearing its flag. Another of the same kind that lands
// meanwhile is the same event.
unsigned taken(volatile sig_atomic_t &pending, console_event event)
{
    if (!pending)
        return 0;
    pending = 0;
    return event;
}

void arm_deadline()
{
    if (!deadline_made)
        return;
    struct itimerspec once = {};
    once.it_value.tv_nsec = stop_deadline_milliseconds * 1000000L;
    timer_settime(deadline_timer, 0, &once, nullptr);
}

void on_stop(int)
{
    errno_kept kept;
    stop_requested = 1;
    wake_windows();
    arm_deadline();
    // The frame being written is torn down anyway: the rest of it goes nowhere, so that
    // a slow line is left only the short reset that ends the screen.
    if (the_terminal && the_terminal->full_screen)
        give_up_screen_output(*the_terminal);
}

void on_terminal_event(int signal_number)
{
    errno_kept kept;
    note_event(signal_number == SIGCONT ? continue_pending : resize_pending);
}

[[noreturn]] void restore_then_die(int signal_number)
{
    {
        errno_kept kept;
        if (the_terminal && the_terminal->full_screen) {
            reset_display(*the_terminal);
            restore_terminal(*the_terminal);
        }
    }
    // With the default action back in place the signal ends the process: at once when
    // raised again (it is delivered when the handler returns), and for a fault when the
    // faulting instruction runs again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    _exit(128 + signal_number);
}

void on_fatal(int signal_number)
{
    restore_then_die(signal_number);
}

// Ctrl-L reaches the console as SIGQUIT from the kernel while the full screen binds it
// (bind_redraw_key); a SIGQUIT that anyone sends keeps the meaning it has everywhere.
void on_quit(int signal_number, siginfo_t *info, void *)
{
    if (info && info->si_code == SI_KERNEL) {
        errno_kept kept;
        note_event(redraw_pending);
        return;
    }
    restore_then_die(signal_number);
}

// Only the console's own timer, armed by a stop, counts: the same signal sent by another
// process (SI_USER, SI_QUEUE) changes nothing. While the shell holds the terminal the
// console waits for it; the deadline is armed again when the terminal comes back.
void on_deadline(int, siginfo_t *info, void *)
{
    if (!info || info->si_code != SI_TIMER || !stop_requested || !the_terminal || the_terminal->lent)
        return;
    if (the_terminal->full_screen)
        restore_terminal(*the_terminal);
    _exit(0);
}

int signal_number_of(int table_number)
{
    return table_number == deadline_signal ? SIGRTMAX : table_number;
}

struct sigaction action_for(const signal_row &row)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = row.flags;
    switch (row.role) {
    case signal_role::stop:
        action.sa_handler = on_stop;
        break;
    case signal_role::terminal_event:
        action.sa_handler = on_terminal_event;
        break;
    case signal_role::redraw_key:
        action.sa_sigaction = on_quit;
        break;
    case signal_role::fatal:
        action.sa_handler = on_fatal;
        break;
    case signal_role::stop_deadline:
        action.sa_sigaction = on_deadline;
        break;
    }
    return action;
}

// Whether some row serves signal_number in mode (a signal may have a row per mode).
bool served_in(int table_number, signal_mode mode)
{
    for (const signal_row &row : signal_table) {
        if (row.signal_number == table_number && (row.modes & mode))
            return true;
    }
    return false;
}

// The action each signal had before the console first installed one of its own, put back
// where no row serves it any more: an inherited "ignore" stays an ignore outside the
// modes that need the signal.
struct sigaction found_actions[_NSIG];
bool found_saved[_NSIG];

int take_signal(int signal_number, const struct sigaction &action)
{
    if (found_saved[signal_number])
        return sigaction(signal_number, &action, nullptr);
    int result = sigaction(signal_number, &action, &found_actions[signal_number]);
    found_saved[signal_number] = result == 0;
    return result;
}

// The maintenance shell starts with the default actions, whatever the console found.
int give_signal_back(int signal_number, signal_mode mode)
{
    if (mode == signal_mode_shell_child) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        return sigaction(signal_number, &fallback, nullptr);
    }
    if (!found_saved[signal_number])
        return 0;
    found_saved[signal_number] = false;
    return sigaction(signal_number, &found_actions[signal_number], nullptr);
}

int install_signal(int signal_number, const signal_row &row, signal_mode mode)
{
    if (row.modes & mode) {
        struct sigaction action = action_for(row);
        return take_signal(signal_number, action);
    }
    if (served_in(row.signal_number, mode))
        return 0;  // another row serves the signal in this mode
    return give_signal_back(signal_number, mode);
}

int install_row(const signal_row &row, signal_mode mode)
{
    if (row.signal_number != every_realtime_signal)
        return install_signal(signal_number_of(row.signal_number), row, mode);
    int result = 0;
    for (int signal_number = SIGRTMIN; signal_number < SIGRTMAX; ++signal_number) {
        if (install_signal(signal_number, row, mode) != 0)
            result = -1;
    }
    return result;
}

// What only a console on a terminal needs, made when it first installs such a mode: a
// console that prints to a pipe, or --once, pays for none of it.
int prepare_terminal_signals()
{
    if (wake_ends[0] < 0 && pipe2(wake_ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    if (null_fd < 0) {
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (the_terminal)
            the_terminal->null_fd = null_fd;
        stack_t stack = {};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        sigaltstack(&stack, nullptr);
    }
    return 0;
}

}  // namespace

int prepare_console_signals(console_terminal &terminal)
{
    the_terminal = &terminal;
    if (!deadline_made) {
        struct sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGRTMAX;
        deadline_made = timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0;
    }
    return 0;
}

int install_console_signals(signal_mode mode)
{
    if ((mode & on_terminal) && prepare_terminal_signals() != 0)
        return -1;
    int result = 0;
    for (const signal_row &row : signal_table) {
        if (install_row(row, mode) != 0 && row.role == signal_role::stop)
            result = -1;
    }
    return result;
}

unsigned take_console_events()
{
    // The descriptor is emptied before the flags are looked at: an event that lands in
    // between is seen now, and its byte only wakes a wait once more for nothing.
    char drained[64];
    while (wake_ends[0] >= 0 && read(wake_ends[0], drained, sizeof drained) > 0) {
    }
    unsigned events = taken(resize_pending, console_event_resize) | taken(continue_pending, console_event_continue) |
                      taken(redraw_pending, console_event_redraw);
    if (stop_requested)
        events |= console_event_stop;
    return events;
}

int console_event_fd()
{
    return wake_ends[0];
}

void rearm_stop_deadline()
{
    if (stop_requested)
        arm_deadline();
}

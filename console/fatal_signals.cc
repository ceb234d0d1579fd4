#include "fatal_signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "terminal_state.h"

namespace {

// Everything here is read by a signal handler, so it is written once before the
// handlers exist (the terminal's state) or is a plain flag. The restore only makes
// calls that are safe in a handler (tcsetpgrp, tcsetattr, fcntl, sigprocmask).
terminal_state start_state;
volatile sig_atomic_t full_screen_active = 0;

// The signals whose default action ends the process. Faults raised by the sanitizers'
// own handlers are left to them in sanitized builds.
constexpr int fatal_signals[] = {
    SIGQUIT, SIGABRT, SIGUSR1,  SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF, SIGIO,   SIGPWR,   SIGSYS,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    SIGSEGV, SIGBUS,  SIGFPE,   SIGILL,
#endif
};

// Leaves the alternate screen, resets the scroll region, attributes and keypad mode and
// shows the cursor again, then starts a fresh line. Terminals that lack one of these
// ignore it.
constexpr char display_reset[] = "\033[r\033[0m\033[?25h\033[?1l\033>\033[?1049l\r\n";

// Enough stack to restore the terminal when the fault was a stack overflow.
alignas(16) char alternate_stack[64 * 1024];

void restore_then_die(int signal_number)
{
    int saved_errno = errno;
    if (full_screen_active) {
        ssize_t ignored = write(STDOUT_FILENO, display_reset, sizeof display_reset - 1);
        (void)ignored;
    }
    restore_terminal_state(start_state);
    errno = saved_errno;
    // With the default action back in place the signal ends the process: at once when
    // raised again (it is delivered when the handler returns), and for a fault when the
    // faulting instruction runs again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
}

int install(int signal_number)
{
    struct sigaction action = {};
    action.sa_handler = restore_then_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    return sigaction(signal_number, &action, nullptr);
}

}  // namespace

int install_fatal_signal_handlers()
{
    save_terminal_state(&start_state);
    stack_t stack = {};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    int result = 0;
    for (int signal_number : fatal_signals) {
        if (install(signal_number) != 0)
            result = -1;
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        if (install(signal_number) != 0)
            result = -1;
    }
    return result;
}

void set_full_screen_active(bool active)
{
    full_screen_active = active ? 1 : 0;
}

#include "fatal_signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "output_deadline.h"

namespace {

// Read by the handlers, so set before they exist. The terminal's saved state is written
// once before then too, and its full-screen mark is a plain flag.
const console_terminal *fatal_terminal = nullptr;

// The signals whose default action ends the process. Faults raised by the sanitizers'
// own handlers are left to them in sanitized builds.
constexpr int fatal_signals[] = {
    SIGQUIT, SIGABRT, SIGUSR1,  SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF, SIGIO,   SIGPWR,   SIGSYS,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    SIGSEGV, SIGBUS,  SIGFPE,   SIGILL,
#endif
};

// Enough stack to restore the terminal when the fault was a stack overflow.
alignas(16) char alternate_stack[64 * 1024];

void restore_then_die(int signal_number)
{
    int saved_errno = errno;
    // Only what the console changed, and only while it holds the terminal: the full
    // screen's modes. A console in line mode changed nothing; one in the background, or
    // one whose shell has the terminal, must leave the modes of the program in front.
    if (fatal_terminal->full_screen) {
        reset_display(*fatal_terminal);
        restore_terminal(*fatal_terminal);
    }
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

int install_fatal_signal_handlers(const console_terminal &terminal)
{
    fatal_terminal = &terminal;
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
        if (signal_number != output_deadline_signal() && install(signal_number) != 0)
            result = -1;
    }
    return result;
}

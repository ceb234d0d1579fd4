#include "signal_handler.h"

#include <csignal>

int install_signal_handler(int signal_number, void (*function)(int))
{
    struct sigaction action = {};
    action.sa_handler = function ? function : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a stop must cut sleep and poll short
    return sigaction(signal_number, &action, nullptr);
}

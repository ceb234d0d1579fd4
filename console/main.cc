// vorn-ondrela-console: the node's read-only status console.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "cmdline.h"
#include "console_signals.h"
#include "console_terminal.h"
#include "file_lookup.h"
#include "status_inputs.h"
#include "maintenance_shell.h"
#include "plain_console.h"
#include "status_screen.h"

namespace {

struct run_options {
    bool plain = false;
    bool once = false;
};

bool parse_arguments(int argc, char **argv, run_options &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument == "--plain") {
            options.plain = true;
        } else if (argument == "--once") {
            options.once = true;
            options.plain = true;
        } else {
            return false;
        }
    }
    return true;
}

// The stop signals must be in place, or the console could not be ended in order.
bool install_signals(console_terminal &terminal, signal_mode mode)
{
    if (prepare_console_signals(terminal) != 0 || install_console_signals(mode) != 0) {
        perror("sigaction");
        return false;
    }
    return true;
}

bool kernel_asks_for_plain(const char *cmdline_file)
{
    char cmdline[2048] = {};
    char mode[16] = {};
    read_line_into(cmdline_file, cmdline, sizeof cmdline);
    return find_cmdline_param(cmdline, "vorn.console", mode, sizeof mode) && std::string_view(mode) == "plain";
}

bool terminal_is_dumb()
{
    const char *term = getenv("TERM");
    return term && std::string_view(term) == "dumb";
}

}  // namespace

int main(int argc, char **argv)
{
    const char *cmdline_file = input_location(status_input::cmdline_file);
    run_options options;
    if (!parse_arguments(argc, argv, options)) {
        fprintf(stderr, "Usage: %s [--plain] [--once]\n", argv[0]);
        return 2;
    }
    // The terminal as the console found it, saved once: every way out puts it back from
    // here. Static, because the signal handlers keep its address while the process exits.
    static console_terminal terminal;
    open_console_terminal(&terminal);
    // A signal that ends the console puts the terminal back first, wherever the console
    // may change it: the full screen, and line mode that talks to a person. Line mode on
    // a pipe or a file, and --once, leave the terminal as it is and need only the stop.
    bool on_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    bool plain = kernel_asks_for_plain(cmdline_file) || options.plain;
    bool unattended = options.once || !on_terminal;
    if (!install_signals(terminal, unattended ? signal_mode_unattended : signal_mode_line_on_terminal))
        return 1;

    if (plain)
        return run_plain_console(terminal, options.once);
    if (!on_terminal || terminal_is_dumb())
        return run_plain_console(terminal, false);
    const screen_host host = {&stop_requested, run_maintenance_shell};
    // On a terminal under 80x24 line mode stands in for the full screen, which comes
    // back as soon as the terminal is large enough again (an operator resizing a window
    // back and forth); any other failure of the screen leaves line mode for good.
    for (;;) {
        int screen = run_status_screen(terminal, host);
        if (screen == 0)
            return 0;
        if (screen != status_screen_too_small)
            return run_plain_console(terminal, false);
        if (run_plain_console(terminal, false, &status_screen_minimum_size) != plain_console_terminal_fits)
            return 0;
    }
}

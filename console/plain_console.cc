#include "plain_console.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "maintenance_shell.h"
#include "status_view.h"
#include "stop_signal.h"
#include "text_rules.h"

namespace {

constexpr uint32_t reprint_after_quiet_passes = 30;

void print_block(const status_view &view)
{
    printf("\nVorn Ondrela | %s | in stage %s\n", view_row(view, status_row::state).value,
           view_row(view, status_row::in_stage).value);
    for (status_row row : line_mode_rows()) {
        char label[24];
        format_text(label, sizeof label, "%s", view_row(view, row).label);
        if (label[0] >= 'A' && label[0] <= 'Z' && std::string_view(label) != "MAC")
            label[0] = static_cast<char>(tolower(static_cast<unsigned char>(label[0])));
        fputs(label, stdout);
        printf(": %s\n", view_row(view, row).value);
    }
    fflush(stdout);
}

void trim_trailing_space(char *line)
{
    size_t length = strlen(line);
    while (length > 0 && isspace(static_cast<unsigned char>(line[length - 1])))
        line[--length] = '\0';
}

// Waits up to a second for a command line; false on time-out, interruption or no input.
bool wait_for_command(char (&line)[32])
{
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 1000) <= 0 || !(input.revents & POLLIN))
        return false;
    return fgets(line, sizeof line, stdin) != nullptr;
}

void run_shell_dialogue()
{
    fputs("Open a root maintenance shell? [y/N] ", stdout);
    fflush(stdout);
    char answer[16];
    if (fgets(answer, sizeof answer, stdin)) {
        if ((answer[0] & ~0x20) == 'Y') {
            int result = run_maintenance_shell();
            if (result != 0)
                printf("Maintenance shell could not be opened: %s\n", strerror(result));
        } else {
            fputs("Maintenance shell cancelled.\n", stdout);
        }
    }
    fputs("Returned to the Ondrela status console.\n", stdout);
    fflush(stdout);
}

}  // namespace

int run_plain_console(bool once)
{
    bool interactive = !once && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    status_snapshot snapshot;
    status_view view;
    status_view previous_view{};
    bool previous_valid = false;
    uint32_t quiet_passes = reprint_after_quiet_passes;

    while (!stop_requested) {
        collect_status(&snapshot);
        build_status_view(snapshot, &view);
        if (!previous_valid || status_view_changed(previous_view, view) || quiet_passes > 29) {
            print_block(view);
            if (interactive)
                fputs("Type shell and press Enter for maintenance.\n", stdout);
            previous_view = view;
            quiet_passes = 0;
        }
        if (once)
            return 0;

        if (!interactive) {
            sleep(1);
        } else {
            char line[32];
            if (wait_for_command(line)) {
                trim_trailing_space(line);
                if (std::string_view(line) == "shell") {
                    run_shell_dialogue();
                    previous_valid = false;
                    continue;
                }
                if (line[0])
                    fputs("Unknown command. Type shell and press Enter.\n", stdout);
            }
        }
        ++quiet_passes;
        previous_valid = true;
    }
    return 0;
}

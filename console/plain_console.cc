#include "plain_console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "typed_input.h"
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
        fputs(view_row(view, row).line_label, stdout);
        printf(": %s\n", view_row(view, row).value);
    }
    fflush(stdout);
}

constexpr size_t command_capacity = 32;
constexpr size_t answer_capacity = 16;

std::string_view trimmed(const typed_input &reader)
{
    std::string_view line(reader.line, reader.length);
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    return line;
}

// The answer to the question; false when none came (end of input, a stop, a hang-up,
// which *hung_up tells apart).
bool read_answer(typed_input &reader, bool *hung_up)
{
    for (;;) {
        switch (read_typed_line(&reader, -1)) {
        case line_ready:
            return true;
        case line_end:
            return false;
        case line_hang_up:
            *hung_up = true;
            return false;
        case line_none:
            if (stop_requested)
                return false;
            break;
        }
    }
}

// The question and its answer; true when the terminal hung up meanwhile.
bool run_shell_dialogue(console_terminal &terminal, typed_input &reader)
{
    // Only an answer typed after the question may open a root shell: whatever was typed
    // ahead, in our buffer or still in the terminal, is dropped first.
    discard_typed_input(&reader, answer_capacity);
    fputs("Open a root maintenance shell? [y/N] ", stdout);
    fflush(stdout);
    bool hung_up = false;
    if (read_answer(reader, &hung_up)) {
        if ((reader.line[0] & ~0x20) == 'Y') {
            int result = run_maintenance_shell(terminal);
            if (result != 0)
                printf("Maintenance shell could not be opened: %s\n", strerror(result));
        } else {
            fputs("Maintenance shell cancelled.\n", stdout);
        }
    }
    fputs("Returned to the Ondrela status console.\n", stdout);
    fflush(stdout);
    start_typed_input(&reader, STDIN_FILENO, command_capacity);
    return hung_up;
}

terminal_size current_size(const console_terminal &terminal)
{
    terminal_size now = {};
    read_terminal_size(terminal.output_fd, &now);
    return now;
}

// Whether the terminal has grown to at least least since line mode took over at
// started_at. A size that fitted already then does not count: the screen found it too
// small (it measures a terminal of its own), and going back at once would only repeat.
bool terminal_grew_to(const console_terminal &terminal, terminal_size started_at, terminal_size least)
{
    terminal_size now = current_size(terminal);
    bool changed = now.columns != started_at.columns || now.lines != started_at.lines;
    return changed && now.columns >= least.columns && now.lines >= least.lines;
}

}  // namespace

int run_plain_console(console_terminal &terminal, bool once, const terminal_size *leave_at)
{
    bool interactive = !once && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // Output to a terminal that is already gone (the full screen may have ended because
    // of it) reaches no one any more: end as a stop would. Output that still goes
    // somewhere (a pipe, a file) is written on whatever became of the input, which a
    // console without a person never reads.
    if (!once && !interactive && terminal_hung_up(STDOUT_FILENO))
        return 0;
    typed_input reader;
    start_typed_input(&reader, STDIN_FILENO, command_capacity);
    status_snapshot snapshot;
    status_view view;
    status_view previous_view{};
    bool previous_valid = false;
    uint32_t quiet_passes = reprint_after_quiet_passes;
    // With nobody to answer, a pass only reads and waits: the stop signals are held off
    // for the whole loop and let in while it waits and while it writes, not held and let
    // go around every wait.
    stop_signals_held unattended(!interactive && !once);

    int result = 0;
    terminal_size started_at = current_size(terminal);
    while (!stop_requested) {
        if (leave_at && terminal_grew_to(terminal, started_at, *leave_at)) {
            result = plain_console_terminal_fits;
            break;
        }
        collect_status(&snapshot);
        build_status_view(snapshot, &view);
        if (!previous_valid || status_view_changed(previous_view, view) || quiet_passes > 29) {
            stop_signals_let_in writing(unattended);
            print_block(view);
            if (interactive)
                fputs("Type shell and press Enter for maintenance.\n", stdout);
            previous_view = view;
            quiet_passes = 0;
        }
        if (once)
            break;

        if (!interactive) {
            wait_unless_stopped(unattended, 1000);
        } else {
            line_result input = read_typed_line(&reader, 1000);
            if (input == line_hang_up)
                break;
            // A line cut short by its length is never the command, whatever it began with.
            if (input == line_ready && trimmed(reader) == "shell" && !reader.cut) {
                if (run_shell_dialogue(terminal, reader))
                    break;
                previous_valid = false;
                continue;
            }
            if (input == line_ready && (!trimmed(reader).empty() || reader.cut))
                fputs("Unknown command. Type shell and press Enter.\n", stdout);
            // An empty line (Enter) prints the whole block again at once, for an operator
            // who just attached to the line and would otherwise wait for the next change.
            // Standing in for a full screen that did not fit, it is the redraw as well
            // (Enter, or Ctrl-L and Enter): a serial line hears of no resize, so its
            // terminal is asked for its size again, and one grown back to the full
            // screen's size returns to it on the next pass.
            if (input == line_ready && trimmed(reader).empty() && !reader.cut) {
                if (leave_at) {
                    typed_ahead kept = {};
                    ask_size_again(terminal, &kept);
                    give_back_typed_input(&reader, kept.bytes, kept.length);
                }
                previous_valid = false;
                continue;
            }
        }
        ++quiet_passes;
        previous_valid = true;
    }
    // Whatever happened on the terminal meanwhile, it is left as we found it.
    if (interactive)
        restore_terminal(terminal);
    return result;
}

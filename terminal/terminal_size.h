// The size of the console's terminal. Serial lines report 0x0; then the terminal itself
// is asked, and what it says (or a bounded fallback) is set on the line, so the screen
// library and every program after the console see a real size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct terminal_size {
    int columns;
    int lines;
};

inline constexpr int largest_terminal_side = 1000;

// Milliseconds of the monotonic clock: how long the console waits for the terminal's
// answer, and for a late one.
int64_t monotonic_milliseconds();

// The size the terminal on output_fd reports; 0 when it reports none (0x0) or is no
// terminal.
int read_terminal_size(int output_fd, terminal_size *size);

// What arrived on the terminal while the console waited for its answer and was not the
// answer: keys typed meanwhile, which belong to whoever reads the keys next.
struct typed_ahead {
    char bytes[128];
    size_t length;
};

// Takes every cursor position report (ESC [ lines ; columns R) out of text, as the
// terminal answers a request with the cursor parked bottom-right; the rest closes up in
// place. Only a plausible size counts, both sides from 2 to 1000: a key whose sequence
// looks like a report (Shift-F3 is ESC [ 1 ; 2 R) stays. The number of reports taken;
// size holds the last one's, untouched when there was none.
int take_cursor_reports(char *text, size_t *length, terminal_size *size);

// Whether text ends in the start of a report that may still be completed.
bool ends_in_part_of_a_report(std::string_view text);

// The sides from the environment's COLUMNS and LINES, each when it is a plain number
// from 1 to 1000, else 80 and 24.
terminal_size size_from_environment(const char *columns, const char *lines);

// Asks the terminal on input_fd and output_fd for its size again (only when input and
// output are that same terminal) and sets the answer on the line: a line that reports
// no size of its own (a serial line) hears of no new size otherwise. 1 when the terminal
// answered; what else arrived meanwhile is in kept.
int ask_terminal_size_again(int input_fd, int output_fd, typed_ahead *kept);

// Makes sure the terminal on input_fd and output_fd reports a size: when it reports 0x0
// the terminal is asked (at most half a second, and only when input and output are that
// same terminal), else COLUMNS and LINES or 80x24 are taken, and the result is set on
// the line. 1 when the terminal reports a size afterwards, 0 when the line refused it;
// what arrived while the console waited and was not the answer is in kept.
int settle_terminal_size(int input_fd, int output_fd, typed_ahead *kept);

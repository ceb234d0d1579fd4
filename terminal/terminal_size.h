// The size of the console's terminal. Serial lines report 0x0; then the terminal itself
// is asked, and what it says (or a bounded fallback) is set on the line, so the screen
// library and every program after the console see a real size.
#pragma once

#include <string_view>

struct terminal_size {
    int columns;
    int lines;
};

inline constexpr int largest_terminal_side = 1000;

// The size the terminal on output_fd reports; 0 when it reports none (0x0) or is no
// terminal.
int read_terminal_size(int output_fd, terminal_size *size);

// Parses a cursor position report (ESC [ lines ; columns R) anywhere in text, as the
// terminal answers a request with the cursor parked bottom-right. 1 when one with both
// sides from 1 to 1000 is found.
int parse_cursor_report(std::string_view text, terminal_size *size);

// The sides from the environment's COLUMNS and LINES, each when it is a plain number
// from 1 to 1000, else 80 and 24.
terminal_size size_from_environment(const char *columns, const char *lines);

// Makes sure the terminal on input_fd and output_fd reports a size: when it reports 0x0
// the terminal is asked (at most half a second, and only when input and output are that
// same terminal), else COLUMNS and LINES or 80x24 are taken, and the result is set on
// the line. 1 when the terminal reports a size afterwards, 0 when the line refused it.
int settle_terminal_size(int input_fd, int output_fd);

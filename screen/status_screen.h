// The full-screen status console: one window with the fifteen summary rows, refreshed
// once a second, with keys for help, diagnostics, logs and the maintenance shell.
#pragma once

#include "console_terminal.h"
#include "screen_session.h"
#include "status_view.h"

// Where each summary row sits inside the status window: the cells of the table of rows.
using status_screen_layout_entry = status_screen_cell;
inline constexpr auto status_screen_layout = screen_cells();

// Columns of the right-hand title on a screen this wide: 20 fewer, within 0..191.
int right_title_width(int screen_columns);

// The least terminal the status window fits on.
inline constexpr terminal_size status_screen_minimum_size = {80, 24};
inline constexpr int status_screen_too_small = -2;

// 0 when it ended because a stop was requested; status_screen_too_small when the terminal
// is (or became) smaller than status_screen_minimum_size; -1 when the screen could not
// start (an unknown terminal type, newt failed) or the form failed. The caller falls back
// to line mode; after too small, until the terminal is large enough again.
int run_status_screen(console_terminal &terminal, const screen_host &host);

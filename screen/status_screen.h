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

// 0 when it ended because a stop was requested; -1 when the screen could not start (an
// unknown terminal type, newt failed, or the terminal is under 80x24) or the form failed,
// so that the caller falls back to line mode.
int run_status_screen(console_terminal &terminal, const screen_host &host);

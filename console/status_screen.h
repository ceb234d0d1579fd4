// The full-screen status console: one window with the fifteen summary rows, refreshed
// once a second, with keys for help, diagnostics, logs and the maintenance shell.
#pragma once

#include <cstdint>

#include "status_view.h"

// Where one summary row sits inside the status window (columns and rows from 0).
struct status_screen_layout_entry {
    int32_t label_column;
    int32_t value_column;
    int32_t screen_row;
    int32_t width;  // of the value field; never wider than 54
};

inline constexpr status_screen_layout_entry status_screen_layout[status_view_row_count] = {
    {2, 15, 0, 23},  {40, 53, 0, 15}, {2, 15, 1, 54},  {2, 15, 3, 54},  {2, 15, 4, 54},
    {2, 15, 6, 23},  {40, 53, 6, 15}, {2, 15, 7, 54},  {2, 15, 8, 54},  {2, 15, 9, 54},
    {2, 15, 11, 54}, {2, 15, 12, 54}, {2, 15, 14, 54}, {2, 15, 15, 54}, {2, 15, 16, 54},
};

// Columns of the right-hand title on a screen this wide: 20 fewer, within 0..191.
int right_title_width(int screen_columns);

// 0 when it ended because a stop was requested; -1 when the screen could not start (newt
// failed, or the terminal is under 80x24) or the form failed, so that the caller falls
// back to line mode.
int run_status_screen();

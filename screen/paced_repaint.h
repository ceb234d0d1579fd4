// The screen's full repaints, paced to the line. A repaint rewrites every cell, which
// heals a screen that line noise or another program's text damaged, but a screenful is
// several kilobytes: seconds of a 9600-baud line, during which a key's answer would wait
// behind it. So a repaint goes out a slice of rows at a time, each only once the line has
// sent what went before (by the bytes counted and the line's rate), and keys are read
// between slices. Two kinds:
//   healing  the periodic one: a slice now and then, the whole screen once a cycle that
//            is never shorter than 30 s and never takes more than 5 % of the line
//            (at 115200 baud that is every 30 s; at 9600 it is the time 5 % of the line
//            takes to carry a frame: about 35 s for 1.6 KB at TERM=vt220, 90 s for
//            4.3 KB at xterm)
//   at once  the redraw key's, for an operator who just attached: slice after slice as
//            fast as the line takes them
// The decisions are here, on plain figures and the monotonic clock; the screen session
// touches the rows and counts the bytes.
#pragma once

#include <cstdint>

struct paced_repaint {
    int bytes_per_second;     // the line's rate; 0 when it has none (a local terminal)
    int rows;                 // the screen's rows, a repaint's whole
    int next_row;             // where the next slice starts
    int rows_due_at_once;     // rows of a repaint asked for at once not sent yet
    int bytes_per_row;        // what a row cost in the last slice: the next one's estimate
    int64_t line_free_at;     // when the line has sent every byte counted so far
    int64_t next_healing_at;  // when the healing repaint's next slice is due
    uint64_t output_counted;  // the screen's output count when last looked at
};

// Rows from first_row on, rewritten together.
struct repaint_slice {
    int first_row;
    int row_count;
};

// A slice takes about this long on the line, so a key's answer waits no longer for it.
inline constexpr int repaint_slice_milliseconds = 100;
// The healing repaint's share of the line, and its shortest cycle.
inline constexpr int healing_share_percent = 5;
inline constexpr int shortest_healing_cycle_milliseconds = 30000;

// A screen of rows just drawn on a line of bytes_per_second; output_count is the
// screen's output count before its first frame, so that frame counts as the line's.
void start_paced_repaint(paced_repaint *repaint, int bytes_per_second, int rows, uint64_t output_count,
                         int64_t now);

// The screen wrote up to output_count: the line is busy longer by what it wrote since.
void note_screen_output(paced_repaint *repaint, uint64_t output_count, int64_t now);

// The redraw key: every row again, starting at the top, as fast as the line allows.
void repaint_at_once(paced_repaint *repaint);

// Milliseconds until the next slice is due (0: now).
int64_t milliseconds_until_slice(const paced_repaint &repaint, int64_t now);

// The rows the next slice rewrites.
repaint_slice next_repaint_slice(const paced_repaint &repaint);

// The slice went out and the screen's output count is now output_count.
void note_slice_sent(paced_repaint *repaint, repaint_slice slice, uint64_t output_count, int64_t now);

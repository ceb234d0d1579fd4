#include "paced_repaint.h"

#include <algorithm>

namespace {

// Before the first slice measures it: a row of 80 cells with a few colour changes.
constexpr int first_bytes_per_row_estimate = 120;

int64_t milliseconds_on_line(const paced_repaint &repaint, uint64_t bytes)
{
    if (repaint.bytes_per_second <= 0)
        return 0;
    return static_cast<int64_t>(bytes * 1000 / static_cast<uint64_t>(repaint.bytes_per_second));
}

// The wait after a healing slice of bytes over row_count rows: long enough that the
// healing takes no more than its share of the line, and the whole screen no less than the
// shortest cycle.
int64_t healing_gap(const paced_repaint &repaint, uint64_t bytes, int row_count)
{
    int64_t by_share = milliseconds_on_line(repaint, bytes) * 100 / healing_share_percent;
    int64_t by_cycle = static_cast<int64_t>(shortest_healing_cycle_milliseconds) * row_count / std::max(repaint.rows, 1);
    return std::max(by_share, by_cycle);
}

}  // namespace

void start_paced_repaint(paced_repaint *repaint, int bytes_per_second, int rows, uint64_t output_count, int64_t now)
{
    *repaint = {};
    repaint->bytes_per_second = std::max(bytes_per_second, 0);
    repaint->rows = std::max(rows, 1);
    repaint->bytes_per_row = first_bytes_per_row_estimate;
    repaint->line_free_at = now;
    repaint->output_counted = output_count;
    // The first frame was whole: the first healing slice is a gap of one slice away.
    repaint_slice first = next_repaint_slice(*repaint);
    repaint->next_healing_at =
        now + healing_gap(*repaint, static_cast<uint64_t>(first.row_count) * repaint->bytes_per_row, first.row_count);
}

void note_screen_output(paced_repaint *repaint, uint64_t output_count, int64_t now)
{
    // A count that went back (the library was started again) starts over from there.
    uint64_t written = output_count >= repaint->output_counted ? output_count - repaint->output_counted : 0;
    repaint->output_counted = output_count;
    if (written == 0)
        return;
    repaint->line_free_at = std::max(repaint->line_free_at, now) + milliseconds_on_line(*repaint, written);
}

void repaint_at_once(paced_repaint *repaint)
{
    repaint->next_row = 0;
    repaint->rows_due_at_once = repaint->rows;
}

int64_t milliseconds_until_slice(const paced_repaint &repaint, int64_t now)
{
    int64_t due = repaint.line_free_at;
    if (repaint.rows_due_at_once == 0)
        due = std::max(due, repaint.next_healing_at);
    return std::max<int64_t>(due - now, 0);
}

repaint_slice next_repaint_slice(const paced_repaint &repaint)
{
    int rows_left = repaint.rows - repaint.next_row;
    int count = rows_left;
    // A line without a rate takes the whole screen as one slice.
    if (repaint.bytes_per_second > 0) {
        int slice_bytes = repaint.bytes_per_second * repaint_slice_milliseconds / 1000;
        count = std::clamp(slice_bytes / std::max(repaint.bytes_per_row, 1), 1, rows_left);
    }
    if (repaint.rows_due_at_once > 0)
        count = std::min(count, repaint.rows_due_at_once);
    return {repaint.next_row, count};
}

void note_slice_sent(paced_repaint *repaint, repaint_slice slice, uint64_t output_count, int64_t now)
{
    uint64_t before = repaint->output_counted;
    note_screen_output(repaint, output_count, now);
    uint64_t bytes = repaint->output_counted - before;
    if (slice.row_count > 0 && bytes > 0)
        repaint->bytes_per_row = std::max(static_cast<int>(bytes / static_cast<uint64_t>(slice.row_count)), 1);
    repaint->next_row = (slice.first_row + slice.row_count) % repaint->rows;
    if (repaint->rows_due_at_once > 0) {
        repaint->rows_due_at_once = std::max(repaint->rows_due_at_once - slice.row_count, 0);
        // A whole screen just went out: the healing cycle starts again from here.
        if (repaint->rows_due_at_once == 0) {
            repaint->next_row = 0;
            repaint->next_healing_at = now + healing_gap(*repaint, bytes, slice.row_count);
        }
        return;
    }
    repaint->next_healing_at = now + healing_gap(*repaint, bytes, slice.row_count);
}

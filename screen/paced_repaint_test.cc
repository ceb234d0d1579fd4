// The pacing of full repaints, driven by a simulated line: each slice costs a fixed number
// of bytes a row, and the clock moves to whenever the next slice is due.
#include <algorithm>
#include <gtest/gtest.h>

#include "paced_repaint.h"

namespace {

constexpr int screen_rows = 24;

struct simulated_line {
    paced_repaint repaint = {};
    int64_t now = 0;
    uint64_t output = 0;
    int bytes_per_row;

    simulated_line(int bytes_per_second, int row_bytes) : bytes_per_row(row_bytes)
    {
        start_paced_repaint(&repaint, bytes_per_second, screen_rows, output, now);
    }
    // Waits for the next slice and sends it; the rows it rewrote.
    repaint_slice send_next()
    {
        now += milliseconds_until_slice(repaint, now);
        repaint_slice slice = next_repaint_slice(repaint);
        output += static_cast<uint64_t>(slice.row_count) * bytes_per_row;
        note_slice_sent(&repaint, slice, output, now);
        return slice;
    }
};

struct healing_case {
    int bytes_per_second;
    int64_t longest_cycle_ms;  // the whole screen at least this often
    double largest_share;      // of the line, over a long run
};

constexpr healing_case healing_cases[] = {
    {960, 100000, 0.051},     // 9600 baud: 5 % of the line, the screen in about 80 s
    {1920, 60000, 0.051},     // 19200
    {11520, 30001, 0.02},     // 115200: every 30 s, as a fast line, about 1 %
    {0, 30001, 1.0},          // no rate: the whole screen every 30 s
};

TEST(paced_repaint, healing_rewrites_every_row_within_its_cycle_and_share)
{
    constexpr int row_bytes = 160;
    for (const healing_case &c : healing_cases) {
        simulated_line line(c.bytes_per_second, row_bytes);
        int64_t cycle_start = 0;
        int rows_in_cycle = 0;
        int cycles = 0;
        while (line.now < 3600 * 1000) {
            repaint_slice slice = line.send_next();
            EXPECT_EQ(slice.first_row, rows_in_cycle) << c.bytes_per_second;
            rows_in_cycle += slice.row_count;
            if (rows_in_cycle == screen_rows && cycles++ < 2) {
                // The first cycles follow the estimate of a row's cost, not yet
                // what the rows cost.
                cycle_start = line.now;
                rows_in_cycle = 0;
            } else if (rows_in_cycle == screen_rows) {
                EXPECT_LE(line.now - cycle_start, c.longest_cycle_ms) << c.bytes_per_second;
                EXPECT_GE(line.now - cycle_start, c.bytes_per_second > 0 ? 29000 : 0) << c.bytes_per_second;
                cycle_start = line.now;
                rows_in_cycle = 0;
            }
        }
        if (c.bytes_per_second > 0) {
            double share = static_cast<double>(line.output) / (static_cast<double>(c.bytes_per_second) * 3600);
            EXPECT_LE(share, c.largest_share) << c.bytes_per_second;
        }
    }
}

TEST(paced_repaint, a_slice_takes_about_a_tenth_of_a_second_of_the_line)
{
    simulated_line slow(960, 60);
    slow.send_next();  // measures the rows' cost
    EXPECT_EQ(next_repaint_slice(slow.repaint).row_count, 1);
    simulated_line fast(11520, 60);
    int first_rows = fast.send_next().row_count;
    EXPECT_EQ(next_repaint_slice(fast.repaint).row_count, std::min(11520 / 10 / 60, screen_rows - first_rows));
    simulated_line local(0, 60);
    EXPECT_EQ(next_repaint_slice(local.repaint).row_count, screen_rows);
}

TEST(paced_repaint, no_slice_goes_out_before_the_line_has_sent_what_came_before)
{
    simulated_line line(960, 160);
    repaint_at_once(&line.repaint);
    // A window of 1920 bytes was drawn just now: two seconds of a 9600-baud line.
    line.output += 1920;
    note_screen_output(&line.repaint, line.output, line.now);
    EXPECT_EQ(milliseconds_until_slice(line.repaint, line.now), 2000);
    EXPECT_EQ(milliseconds_until_slice(line.repaint, line.now + 2500), 0);
}

TEST(paced_repaint, a_repaint_at_once_goes_out_back_to_back_and_then_healing_goes_on)
{
    simulated_line line(960, 96);  // a row is exactly one slice's worth: 100 ms
    line.now = 5000;
    repaint_at_once(&line.repaint);
    int rows = 0;
    while (rows < screen_rows) {
        repaint_slice slice = line.send_next();
        EXPECT_EQ(slice.first_row, rows);
        rows += slice.row_count;
    }
    EXPECT_EQ(line.now, 5000 + (screen_rows - 1) * 100) << "each slice as soon as the one before was sent";
    EXPECT_EQ(line.repaint.next_row, 0);
    EXPECT_GE(milliseconds_until_slice(line.repaint, line.now), 1000) << "healing waits again";
}

TEST(paced_repaint, a_repaint_asked_again_midway_starts_over_at_the_top)
{
    simulated_line line(960, 96);
    repaint_at_once(&line.repaint);
    line.send_next();
    line.send_next();
    repaint_at_once(&line.repaint);
    EXPECT_EQ(line.send_next().first_row, 0);
}

}  // namespace

// The line's speed as the console reads it from a real pseudo-terminal: a relay to a slow
// line sets the speed on purpose, a local terminal program leaves the kernel's default.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "line_speed.h"

namespace {

struct pseudo_terminal {
    int master = -1;
    int slave = -1;
    pseudo_terminal() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~pseudo_terminal()
    {
        close(master);
        close(slave);
    }
    void set_speed(speed_t speed) const
    {
        struct termios settings;
        tcgetattr(slave, &settings);
        cfsetospeed(&settings, speed);
        cfsetispeed(&settings, speed);
        tcsetattr(slave, TCSANOW, &settings);
    }
};

struct speed_case {
    speed_t speed;
    int bytes_per_second;
};

constexpr speed_case speed_cases[] = {
    {B9600, 960}, {B19200, 1920}, {B57600, 5760}, {B115200, 11520}, {B0, 0},
};

TEST(line_speed, a_speed_set_on_the_line_is_its_rate_in_ten_bit_bytes)
{
    for (const speed_case &c : speed_cases) {
        pseudo_terminal line;
        ASSERT_GE(line.slave, 0);
        line.set_speed(c.speed);
        EXPECT_EQ(line_bytes_per_second(line.slave), c.bytes_per_second) << c.bytes_per_second;
    }
}

TEST(line_speed, a_pseudo_terminal_at_its_default_and_no_terminal_have_no_rate)
{
    pseudo_terminal line;
    ASSERT_GE(line.slave, 0);
    EXPECT_EQ(line_bytes_per_second(line.slave), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(line_bytes_per_second(pipe_ends[1]), 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(line_speed, unknown_speed_codes_have_no_baud_rate)
{
    EXPECT_EQ(baud_of_speed_code(B0), 0);
    EXPECT_EQ(baud_of_speed_code(0x7fff), 0);
    EXPECT_EQ(baud_of_speed_code(B4000000), 4000000);
}

}  // namespace

// What the status screen writes to its terminal between its forced repaints: nothing on
// a pass that changes nothing, and only the moved cell when the time in stage moves. The
// real console on an 80x24 pseudo-terminal, whose bytes are counted as they come.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "file_text.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

TEST(terminal_writes, a_quiet_pass_writes_nothing_and_a_moved_time_only_its_cell)
{
    test_world world;
    fs::copy(SAMPLE_NODE_DIR, world.path(""), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    setenv("TERM", "xterm", 1);
    pty_session console({CONSOLE_BINARY});
    ASSERT_TRUE(console.wait_for("F12 Shell", 10000)) << console.output();
    // The first pass draws everything and repaints; the passes after it find nothing new.
    console.drain(1500);
    size_t settled = console.output().size();
    console.drain(3000);
    EXPECT_EQ(console.output().size(), settled) << "written: " << console.output().substr(settled);

    // Five seconds later by the node's clock, 00:11:12 becomes 00:11:17: the one cell
    // that changed is written, and nothing else.
    world.write("uptime", "730.42 1320.17\n");
    console.drain(2000);
    std::string written = console.output().substr(settled);
    EXPECT_NE(written.find('7'), std::string::npos) << written;
    EXPECT_LT(written.size(), 60u) << written;
}

}  // namespace

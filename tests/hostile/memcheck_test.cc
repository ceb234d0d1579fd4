// The line-mode console under the memory checker: many passes without a person, and a
// session on a terminal through every dialogue path. No error and no definitely lost byte.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "console_process.h"
#include "pty_session.h"
#include "file_text.h"
#include "test_world.h"

namespace {

const std::string console = ONDRELA_CONSOLE_PATH;
constexpr int memcheck_errors = 99;

std::vector<std::string> under_memcheck(const test_world &world, std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"valgrind", "--tool=memcheck", "--error-exitcode=" + std::to_string(memcheck_errors),
                               "--leak-check=full", "--errors-for-leak-kinds=definite",
                               "--log-file=" + world.path("memcheck.log")});
    return argv;
}

// A node with every kind of input present, so that each reader runs on every pass.
void write_busy_node(const test_world &world)
{
    world.write("uptime", "100.0 1.0\n");
    world.write("cmdline", "quiet vornd=10.0.0.1:3001 vorn.bootloader=tolk BOOTIF=01-52-54-00-3a-17-c2\n");
    world.write("os-release", "NAME=\"Vorn Ondrela\"\nVERSION_ID=\"2.1\"\n");
    world.write("run/ondrela.env", "VORN_INTERFACE=eth0\nVORN_SOURCE_ADDRESS=10.0.0.5\nVORNDEST=10.0.0.1:3001\n");
    world.write("run/destiny", "install image=rocky\n");
    world.write("run/vorn-response.env", "VORN_NODE_NAME=node-7\n");
    world.write("sys/class/dmi/id/product_serial", "To be filled by O.E.M.\n");
    world.write("sys/firmware/devicetree/base/serial-number", "SN-1\n");
    world.write("sys/class/net/eth0/operstate", "up\n");
    world.write("sys/class/net/eth0/address", "52:54:00:3a:17:c2\n");
    world.write("extensions/base.raw", "");
    world.write("providers/vorn.json", "");
    world.write_stage("network", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=40\n");
    world.write_stage("registration", "SCHEMA=1\nSTATE=DEGRADED\nUPDATED_SECONDS=60\nATTEMPT=2\n"
                                      "ATTEMPT_LIMIT=5\nNEXT_RETRY_SECONDS=30\n");
}

TEST(memcheck, many_passes_without_a_person)
{
    test_world world;
    write_busy_node(world);
    console_process process(under_memcheck(world, {console}), fast_clock(300));
    EXPECT_EQ(process.wait_exit(300000), 0) << read_file(world.path("memcheck.log"));
    std::string log = read_file(world.path("memcheck.log"));
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
    EXPECT_EQ(log.find("definitely lost: "), log.find("definitely lost: 0 bytes")) << log;
    EXPECT_NE(process.output().find("Vorn Ondrela | DEGRADED |"), std::string::npos);
}

TEST(memcheck, every_dialogue_on_a_terminal)
{
    test_world world;
    write_busy_node(world);
    // No maintenance shell is installed here, so a yes reply takes the failed-start path.
    pty_session session(under_memcheck(world, {console, "--plain"}));
    ASSERT_TRUE(session.wait_for("Type shell and press Enter for maintenance.", 60000));
    // Each answer is typed after its question: what was typed before it is discarded.
    session.type("status\n\nshell\n");
    size_t dialogues = 0;
    for (const char *answer : {"n\n", "yes\n"}) {
        ++dialogues;
        ASSERT_TRUE(session.wait_for("Open a root maintenance shell? [y/N] ", 60000, dialogues)) << session.output();
        session.type(answer);
        ASSERT_TRUE(session.wait_for("Returned to the Ondrela status console.", 60000, dialogues)) << session.output();
        if (dialogues == 1)
            session.type("shell\n");
    }
    session.type("shell\n");
    ASSERT_TRUE(session.wait_for("Open a root maintenance shell? [y/N] ", 60000, 3));
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(120000), 0) << read_file(world.path("memcheck.log"));
    std::string log = read_file(world.path("memcheck.log"));
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
    EXPECT_EQ(log.find("definitely lost: "), log.find("definitely lost: 0 bytes")) << log;
}

}  // namespace

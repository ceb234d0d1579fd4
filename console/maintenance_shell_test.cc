/*
 * Runs the shell launcher on one program that starts and three that cannot, then checks that
 * repeated calls leave neither descriptors nor children behind.
 */
#include "maintenance_shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/wait.h>

#include "test_world.h"

namespace {

int open_descriptor_count()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (readdir(fds))
        ++count;
    closedir(fds);
    return count;
}

TEST(run_maintenance_shell_at, reports_whether_the_program_started)
{
    test_world world;
    world.write("exit3", "#!/bin/sh\nexit 3\n");
    world.write("plain-file", "#!/bin/sh\nexit 0\n");
    // The literal is split because the E would otherwise be read as another hex digit of \x7f.
    world.write("not-a-program", "\x7f" "ELF garbage");
    chmod(world.path("exit3").c_str(), 0755);
    chmod(world.path("not-a-program").c_str(), 0755);

    const std::pair<std::string, int> cases[] = {
        {world.path("exit3"), 0},
        {world.path("missing"), ENOENT},
        {world.path("plain-file"), EACCES},
        {world.path("not-a-program"), ENOEXEC},
    };
    console_terminal terminal;
    open_console_terminal(&terminal);
    // Counted after the terminal is opened, so its descriptors are in both counts, as is the one
    // opendir uses.
    int descriptors = open_descriptor_count();
    for (int round = 0; round < 3; ++round) {
        for (const auto &[program, result] : cases)
            EXPECT_EQ(run_maintenance_shell_at(terminal, program.c_str()), result) << program;
    }
    EXPECT_EQ(open_descriptor_count(), descriptors) << "no descriptor survives a call";
    errno = 0;
    // A 0 here would mean a child still running; ECHILD means none is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "every child was reaped";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace

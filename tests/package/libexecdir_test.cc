// A build with another ONDRELA_LIBEXECDIR installs the maintenance shell there and starts
// it from there: the tree is configured again here with a directory of its own, only the
// console is built and installed, and the console of that build, asked for the shell in
// line mode, runs the program in that directory while nothing is at the default path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *shell_dir = "/usr/local/libexec/ondrela-test";

// Runs argv with its output in log; its exit status, or -1 (killed at the deadline).
int run_logged(const std::vector<std::string> &argv, const std::string &log, int timeout_ms,
               const std::map<std::string, std::string> &environment = {})
{
    child_process process;
    bool started = process.start(argv, environment, [&log] {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
    });
    return started ? process.wait_exit(timeout_ms, true) : -1;
}

TEST(libexec_directory, a_build_with_another_one_installs_the_shell_there_and_starts_it_from_there)
{
    const std::string build = ONDRELA_LIBEXECDIR_BUILD;
    const std::string log = build + ".log";
    fs::create_directories(build);
    unlink(log.c_str());
    ASSERT_EQ(run_logged({"cmake", "-S", ONDRELA_SOURCE_DIR, "-B", build, "-G", ONDRELA_GENERATOR,
                          "-DCMAKE_C_COMPILER=" ONDRELA_C_COMPILER, "-DCMAKE_CXX_COMPILER=" ONDRELA_CXX_COMPILER,
                          "-DCMAKE_BUILD_TYPE=" ONDRELA_BUILD_TYPE, "-DONDRELA_SANITIZE=" ONDRELA_SANITIZE_VALUE,
                          "-DBUILD_TESTING=OFF", "-DONDRELA_WERROR=" ONDRELA_WERROR_VALUE,
                          "-DCMAKE_INSTALL_PREFIX=/usr", std::string("-DONDRELA_LIBEXECDIR=") + shell_dir},
                         log, 120000),
              0)
        << read_file(log);
    ASSERT_EQ(run_logged({"cmake", "--build", build, "--target", "vorn-ondrela-console", "--parallel",
                          std::to_string(sysconf(_SC_NPROCESSORS_ONLN))},
                         log, 400000),
              0)
        << read_file(log);

    // Where the build installs the shell: the console's own part of the installation
    // (the program and the shell), into a staging root.
    test_world world;
    const std::string staging = world.path("staging");
    ASSERT_EQ(run_logged({"cmake", "-DCMAKE_INSTALL_LOCAL_ONLY=ON", "-P", build + "/console/cmake_install.cmake"},
                         log, 60000, {{"DESTDIR", staging}}),
              0)
        << read_file(log);
    const std::string shell_path = std::string(shell_dir) + "/ondrela-maintenance-shell";
    const std::string installed = staging + shell_path;
    EXPECT_EQ(access(installed.c_str(), X_OK), 0) << installed << " is not installed";
    EXPECT_FALSE(fs::exists(staging + "/usr/libexec/vorn")) << "something went to the default directory";
    EXPECT_NE(read_file(build + "/man/vorn-ondrela-console.8").find(shell_path), std::string::npos)
        << "the manual page does not name the shell's path";

    // The console of that build, in a namespace where the shell is in that directory
    // alone and the default directory is empty.
    relocate_inputs(ONDRELA_SAMPLE_DIR);
    // The kernel hands a script's interpreter the path it was started by, as $0.
    world.write("shell", "#!/bin/sh\necho \"TEST SHELL STARTED AS $0\"\nexit 3\n");
    pty_session session({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                         "set -e; mount -t tmpfs tmpfs /usr/libexec; mount -t tmpfs tmpfs /usr/local\n"
                         "mkdir -p \"$1\"; install -m 0755 \"$2\" \"$1/ondrela-maintenance-shell\"\n"
                         "shift 2; exec \"$@\"",
                         "sh", shell_dir, world.path("shell"), build + "/console/vorn-ondrela-console", "--plain"});
    ASSERT_TRUE(session.wait_for("Type shell and press Enter for maintenance.", 5000)) << session.output();
    session.type("shell\n");
    ASSERT_TRUE(session.wait_for("Open a root maintenance shell? [y/N] ", 3000)) << session.output();
    session.type("y\n");
    EXPECT_TRUE(session.wait_for("Returned to the Ondrela status console.", 5000)) << session.output();
    EXPECT_NE(session.output().find("TEST SHELL STARTED AS " + shell_path), std::string::npos)
        << session.output();
    EXPECT_EQ(session.output().find("could not be opened"), std::string::npos) << session.output();
}

}  // namespace

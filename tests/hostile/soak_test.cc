// Ten thousand line-mode passes on the fast clock: the console's descriptors and resident
// memory stay where they were after the first passes. And rounds of awkward typing and of
// shells that wreck the terminal: the console never starts to spin.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console_process.h"
#include "pty_session.h"
#include "test_world.h"

namespace {

const std::string console = ONDRELA_CONSOLE_PATH;
const std::string sample_dir = ONDRELA_SAMPLE_DIR;

size_t count_blocks(const std::string &out)
{
    size_t count = 0;
    for (size_t at = out.find("\nVorn Ondrela | "); at != std::string::npos; at = out.find("\nVorn Ondrela | ", at + 1))
        ++count;
    return count;
}

TEST(soak, ten_thousand_passes_keep_descriptors_and_memory_constant)
{
    test_world world;
    relocate_inputs(sample_dir);
    constexpr unsigned long passes = 10000;
    constexpr unsigned long sample_every = 1000;
    console_process process({console}, fast_clock(passes, sample_every));
    std::vector<process_sample> samples;
    for (unsigned long pass = sample_every; pass <= passes; pass += sample_every) {
        ASSERT_TRUE(process.wait_stopped(120000)) << "pass " << pass;
        samples.push_back(process.sample());
        std::cout << "pass " << pass << ": " << samples.back().descriptors << " descriptors, VmRSS "
                  << samples.back().rss_kib << " KiB, VmHWM " << samples.back().peak_rss_kib << " KiB\n";
        process.resume();
    }
    EXPECT_EQ(process.wait_exit(60000), 0);
    // A block at the start and then one every 30 quiet passes.
    EXPECT_EQ(count_blocks(process.output()), 1 + (passes - 1) / 30);

    for (const process_sample &sample : samples) {
        EXPECT_EQ(sample.descriptors, samples.front().descriptors);
        // Page-granular noise of the allocator is allowed; growth with the passes is not.
        EXPECT_LE(sample.rss_kib, samples.front().rss_kib + 64);
        EXPECT_LE(sample.peak_rss_kib, samples.front().peak_rss_kib + 64);
    }
    ::testing::Test::RecordProperty("descriptors", std::to_string(samples.back().descriptors));
    ::testing::Test::RecordProperty("VmRSS KiB at pass 1000", std::to_string(samples.front().rss_kib));
    ::testing::Test::RecordProperty("VmRSS KiB at pass 10000", std::to_string(samples.back().rss_kib));
}

long open_descriptors(pid_t pid)
{
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd");
    return std::distance(entries, std::filesystem::directory_iterator{});
}

TEST(soak, typing_and_wrecking_shells_never_make_the_console_spin)
{
    test_world world;
    relocate_inputs(sample_dir);
    world.write("shell", "#!/bin/sh\nstty raw -echo\nperl -MFcntl -e 'fcntl(STDIN, F_SETFL, O_NONBLOCK)'\n"
                         "echo WRECKED\n");
    chmod(world.path("shell").c_str(), 0755);
    pty_session session({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs tmpfs /usr/libexec && mkdir /usr/libexec/vorn && "
                         "cp \"$1\" /usr/libexec/vorn/ondrela-maintenance-shell && shift && exec \"$@\"",
                         "sh", world.path("shell"), console, "--plain"});
    const std::string hint = "Type shell and press Enter for maintenance.\r\n";
    const std::string question = "Open a root maintenance shell? [y/N] ";
    const std::string returned = "Returned to the Ondrela status console.\r\n";
    const std::string unknown = "Unknown command. Type shell and press Enter.\r\n";
    ASSERT_TRUE(session.wait_for(hint, 5000));

    constexpr size_t rounds = 200;
    long ticks_before = session.cpu_ticks();
    auto started = std::chrono::steady_clock::now();
    long descriptors = 0;
    for (size_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Ctrl-D, an over-long line, a partial line sent with Ctrl-D and finished later.
        session.type("\x04");
        session.type(std::string(40, 'x') + "\n");
        ASSERT_TRUE(session.wait_for(unknown, 5000, round));
        session.type("she\x04");
        session.type("ll\n");
        ASSERT_TRUE(session.wait_for(question, 5000, 2 * round - 1));
        // Ctrl-D at the question; then the shell with a typed-ahead answer that must not count.
        session.type("\x04");
        ASSERT_TRUE(session.wait_for(returned, 5000, 2 * round - 1));
        session.type("shell\ny\n");
        ASSERT_TRUE(session.wait_for(question, 5000, 2 * round));
        session.type("y\n");
        ASSERT_TRUE(session.wait_for("WRECKED", 5000, round));
        ASSERT_TRUE(session.wait_for(returned, 5000, 2 * round));
        // A status pass may hold a file open for a moment; a leak stays in every reading.
        long now = open_descriptors(session.pid());
        for (int reading = 0; reading < 5; ++reading, usleep(5000))
            now = std::min(now, open_descriptors(session.pid()));
        if (round == 1)
            descriptors = now;
        EXPECT_EQ(now, descriptors) << "descriptors after round " << round;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    long busy = session.cpu_ticks() - ticks_before;
    std::cout << rounds << " rounds in " << seconds << " s, " << busy << " CPU ticks\n";
    // The console works only when a line arrives: far from a core's worth of time.
    EXPECT_LE(busy, static_cast<long>(seconds * sysconf(_SC_CLK_TCK) / 2) + 10);
    // And afterwards it waits without using the processor.
    EXPECT_LE(session.cpu_ticks_over(2000), 20);
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.wait_exit(3000), 0);
}

}  // namespace

// Many passes of the full screen on the fast form timer: the status screen for 10 000
// passes and the journal viewer for 10 000 reloads of a real journal, each sampled while
// the console is stopped between two passes. Descriptors and resident memory stay where
// they were at the first sample.
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "console_fixture.h"
#include "journal_fixture.h"

namespace {

using namespace std::chrono_literals;

#ifdef SCREEN_SOAK_SANITIZED
// Under the address checker memory figures say nothing; fewer passes still let the leak
// checker see every cursor string that a reload failed to free.
constexpr unsigned long passes = 1000;
constexpr unsigned long sample_every = 250;
constexpr bool check_memory = false;
#else
constexpr unsigned long passes = 10000;
constexpr unsigned long sample_every = 1000;
constexpr bool check_memory = true;
#endif

// The state letter of /proc/<pid>/stat (after the parenthesised name).
char process_state(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

bool wait_stopped(int pid, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        char state = process_state(pid);
        if (state == 'T')
            return true;
        if (state == '?' || state == 'Z')
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class screen_soak_test : public console_test {
protected:
    console_launch fast_launch(bool gated)
    {
        console_launch launch;
        launch.preload = ONDRELA_FAST_CLOCK_PATH;
        launch.environment = {"ONDRELA_FAST_CLOCK_STOP_EVERY=" + std::to_string(sample_every),
                              "ONDRELA_FAST_CLOCK_PASSES=" + std::to_string(passes)};
        if (gated)
            launch.environment.push_back("ONDRELA_FAST_CLOCK_GATE=" + gate());
        return launch;
    }
    std::string gate() const { return directory + "/fast"; }

    // Samples the console at every stop of the fast timer until the last pass, and checks
    // what the screen shows at each stop.
    std::vector<process_sample> sample_passes(int pid, const std::function<bool()> &screen_is_right)
    {
        std::vector<process_sample> samples;
        auto started = std::chrono::steady_clock::now();
        for (unsigned long pass = sample_every; pass <= passes; pass += sample_every) {
            if (!wait_stopped(pid, 120s)) {
                ADD_FAILURE() << "no stop at pass " << pass;
                return samples;
            }
            samples.push_back(sample_process(pid));
            EXPECT_TRUE(screen_is_right()) << "pass " << pass << "\n" << terminal->screen_text();
            std::cout << "pass " << pass << ": " << samples.back().descriptors << " descriptors, VmRSS "
                      << samples.back().rss_kib << " KiB\n";
            kill(pid, SIGCONT);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << passes << " passes in " << seconds << " s\n";
        return samples;
    }

    void expect_constant(const std::vector<process_sample> &samples, long allowed_growth_kib)
    {
        ASSERT_EQ(samples.size(), passes / sample_every);
        for (const process_sample &taken : samples) {
            EXPECT_EQ(taken.descriptors, samples.front().descriptors);
            // Page-granular noise of the allocator is allowed; growth with the passes is not.
            if (check_memory) {
                EXPECT_LE(taken.rss_kib, samples.front().rss_kib + allowed_growth_kib);
            }
        }
        ::testing::Test::RecordProperty("descriptors", std::to_string(samples.back().descriptors));
        ::testing::Test::RecordProperty("first VmRSS KiB", std::to_string(samples.front().rss_kib));
        ::testing::Test::RecordProperty("last VmRSS KiB", std::to_string(samples.back().rss_kib));
    }
};

TEST_F(screen_soak_test, status_screen_passes_keep_descriptors_and_memory_constant)
{
    ASSERT_TRUE(start_console(fast_launch(false)));
    int pid = console_pid();
    ASSERT_GT(pid, 0);
    std::vector<process_sample> samples = sample_passes(pid, [&] {
        return terminal->wait_for([](const std::vector<std::string> &screen) {
            return screen_contains(screen, "Ondrela status") && screen_contains(screen, "Progress     62%") &&
                   screen_contains(screen, "compute-017 | VMW-4C4C4544-0042");
        });
    });
    EXPECT_EQ(wait_for_exit(60s), 0);
    expect_constant(samples, 64);
}

TEST_F(screen_soak_test, journal_reloads_keep_descriptors_and_memory_constant)
{
    // 200 entries of ours among 400, some wrapping over two or three lines: every reload
    // reads 128 cursors and frees those of the page before.
    std::vector<journal_test_entry> entries;
    for (int i = 0; i < 400; ++i) {
        uint64_t second = 1700000000 + static_cast<uint64_t>(i);
        if (i % 2)
            entries.push_back(service_entry(second, "chronyd.service", "chronyd", "tick"));
        else
            entries.push_back(service_entry(second, "vorn-ondrela-agent.service", "",
                                            "entry " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 150), '.')));
    }
    ASSERT_TRUE(append_journal(journal_dir + "/system.journal", entries));

    console_launch launch = fast_launch(true);
    launch.private_journal = true;
    ASSERT_TRUE(start_console(launch));
    int pid = console_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(terminal->wait_for_text("Ondrela status")) << terminal->screen_text();
    terminal->send_keys({"F3"});
    const std::string newest = "entry 398";
    ASSERT_TRUE(terminal->wait_for_text(newest)) << terminal->screen_text();
    // Paused on the line above the newest: every reload anchors on a cursor again.
    terminal->send_keys({"Up"});
    std::this_thread::sleep_for(300ms);
    write_file(gate(), "");

    std::vector<process_sample> samples = sample_passes(pid, [&] {
        return terminal->wait_for([&](const std::vector<std::string> &screen) {
            return screen_contains(screen, "Ondrela logs") && screen_contains(screen, newest);
        });
    });
    EXPECT_EQ(wait_for_exit(60s), 0);
    expect_constant(samples, 256);
}

}  // namespace

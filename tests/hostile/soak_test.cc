// Ten thousand line-mode passes on the fast clock: the console's descriptors and resident
// memory stay where they were after the first passes.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "console_process.h"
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

}  // namespace

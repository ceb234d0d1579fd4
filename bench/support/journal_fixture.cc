#include "journal_fixture.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int files_per_journal = 8;
constexpr uint64_t first_microsecond = 1700000000000000ULL;

void write_part(const std::string &file, long first, long count)
{
    std::string command = std::string(JOURNAL_REMOTE) + " --split-mode=none --output=" + file + " - 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe)
        return;
    static const char *const noise[] = {"kernel", "chronyd", "systemd-udevd"};
    for (long i = first; i < first + count; ++i) {
        bool ours = i % 4 == 0;
        const char *identifier = ours ? "vorn-ondrela-provision" : noise[i % 3];
        fprintf(pipe,
                "__REALTIME_TIMESTAMP=%llu\n__MONOTONIC_TIMESTAMP=%ld\n_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                "_SYSTEMD_UNIT=%s.service\nSYSLOG_IDENTIFIER=%s\nPRIORITY=6\n"
                "MESSAGE=entry %ld: writing block group %ld of the target image, %ld%% done, "
                "checksums verified for every extent so far%s\n\n",
                static_cast<unsigned long long>(first_microsecond + static_cast<uint64_t>(i) * 1000), i + 1,
                identifier, identifier, i, i % 977, i % 100,
                i % 3 == 0 ? " and the next batch of extents is queued behind the current one" : "");
    }
    pclose(pipe);
}

}  // namespace

std::string ensure_journal(long entries)
{
    std::string directory = std::string(JOURNAL_CACHE_DIR) + "/" + std::to_string(entries);
    if (fs::exists(directory + "/complete"))
        return directory;
    fs::remove_all(directory);
    fs::create_directories(directory);
    fprintf(stderr, "building a journal of %ld entries in %s\n", entries, directory.c_str());
    // Several files written in parallel: the journal view reads them interleaved, as it
    // reads a node's rotated files.
    std::vector<std::thread> writers;
    long per_file = entries / files_per_journal;
    for (int part = 0; part < files_per_journal; ++part) {
        std::string file = directory + "/system@part" + std::to_string(part) + ".journal";
        writers.emplace_back(write_part, file, part * per_file, per_file);
    }
    for (std::thread &writer : writers)
        writer.join();
    std::ofstream(directory + "/complete") << "ok\n";
    return directory;
}

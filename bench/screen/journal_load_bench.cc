// One journal viewer load (open, examine the newest 2048 entries, keep the newest 128
// matches, close) on journals of 10k, 100k and 1M entries, beside journalctl printing
// the newest 2048 entries of the same files. The journals are built once with
// systemd-journal-remote, several files in parallel, and cached in the build tree.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "journal_page.h"

namespace {

namespace fs = std::filesystem;

constexpr long journal_sizes[] = {10000, 100000, 1000000};
constexpr int files_per_journal = 8;
constexpr uint64_t first_microsecond = 1700000000000000ULL;

std::string journal_directory(long entries)
{
    return std::string(JOURNAL_CACHE_DIR) + "/" + std::to_string(entries);
}

// Every fourth entry comes from an Ondrela service; the others are the noise of a node.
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

// Builds the journal of entries once; later runs find it complete and reuse it.
void ensure_journal(long entries)
{
    std::string directory = journal_directory(entries);
    if (fs::exists(directory + "/complete"))
        return;
    fs::remove_all(directory);
    fs::create_directories(directory);
    fprintf(stderr, "building a journal of %ld entries in %s\n", entries, directory.c_str());
    std::vector<std::thread> writers;
    long per_file = entries / files_per_journal;
    for (int part = 0; part < files_per_journal; ++part) {
        std::string file = directory + "/system@part" + std::to_string(part) + ".journal";
        writers.emplace_back(write_part, file, part * per_file, per_file);
    }
    for (std::thread &writer : writers)
        writer.join();
    std::ofstream(directory + "/complete") << "ok\n";
}

void viewer_load(benchmark::State &state, long entries)
{
    std::string directory = journal_directory(entries);
    static journal_page page;
    for (auto _ : state) {
        sd_journal *opened = nullptr;
        if (sd_journal_open_directory(&opened, directory.c_str(), 0) < 0) {
            state.SkipWithError("cannot open the journal");
            return;
        }
        unique_journal journal(opened);
        memset(&page, 0, sizeof page);
        load_journal_page(journal.get(), nullptr, &page);
        benchmark::DoNotOptimize(page.count);
        release_page_cursors(&page);
    }
}

void journalctl_tail(benchmark::State &state, long entries)
{
    std::string directory = journal_directory(entries);
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            int null_output = open("/dev/null", O_WRONLY);
            dup2(null_output, STDOUT_FILENO);
            execlp("journalctl", "journalctl", "--directory", directory.c_str(), "-n", "2048", "-o", "short",
                   "--no-pager", static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("journalctl failed");
            return;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    // A smoke run passes --sizes=small to use only the smallest journal.
    bool small_only = false;
    for (int i = 1; i < argc; ++i)
        small_only = small_only || std::string(argv[i]) == "--sizes=small";
    for (long entries : journal_sizes) {
        if (small_only && entries != journal_sizes[0])
            continue;
        ensure_journal(entries);
        benchmark::RegisterBenchmark(("viewer_load/" + std::to_string(entries)).c_str(), viewer_load, entries)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("journalctl_tail/" + std::to_string(entries)).c_str(), journalctl_tail, entries)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One journal viewer load (open, examine the newest 2048 entries, keep the newest 128
// matches, close) on journals of 10k, 100k and 1M entries, beside journalctl printing
// the newest 2048 entries of the same files (journals of the shared fixture).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "journal_fixture.h"
#include "journal_page.h"

namespace {

constexpr long journal_sizes[] = {10000, 100000, 1000000};

void viewer_load(benchmark::State &state, long entries)
{
    std::string directory = ensure_journal(entries);
    static journal_page page;
    if (!load_journal_library(nullptr, 0)) {
        state.SkipWithError("cannot load the journal library");
        return;
    }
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
    std::string directory = ensure_journal(entries);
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

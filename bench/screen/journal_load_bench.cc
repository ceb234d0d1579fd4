// One journal viewer load (open, examine the newest 2048 entries, keep the newest 128
// matches, close) on journals of 10k, 100k and 1M entries, beside journalctl printing
// the newest 2048 entries of the same files (journals of the shared fixture). And on a
// journal of 2048 hostile entries (60 KB of control bytes in three fields each): the first
// load, which decides every entry, and the next ones, which find them decided, beside
// the least any load does there, stepping back over the 2048 entries.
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
        clear_journal_page(&page);
        load_journal_page(journal.get(), nullptr, &page);
        benchmark::DoNotOptimize(page.count);
    }
}

// With remembered, the loads share one memory of their decisions, as the viewer's loads
// of the system journal do; without, each starts with none (its clearing is timed too).
void hostile_load(benchmark::State &state, bool remembered)
{
    std::string directory = ensure_hostile_journal();
    static journal_page page;
    static journal_decisions decisions;
    if (!load_journal_library(nullptr, 0)) {
        state.SkipWithError("cannot load the journal library");
        return;
    }
    auto load_once = [&]() {
        sd_journal *opened = nullptr;
        if (sd_journal_open_directory(&opened, directory.c_str(), 0) < 0)
            return false;
        unique_journal journal(opened);
        clear_journal_page(&page);
        load_journal_page(journal.get(), nullptr, &page, &decisions);
        benchmark::DoNotOptimize(page.count);
        return true;
    };
    memset(&decisions, 0, sizeof decisions);
    if (remembered && !load_once()) {
        state.SkipWithError("cannot open the journal");
        return;
    }
    for (auto _ : state) {
        if (!remembered)
            memset(&decisions, 0, sizeof decisions);
        if (!load_once()) {
            state.SkipWithError("cannot open the journal");
            return;
        }
    }
}

// The floor on the hostile journal: open, step back over the newest 2048 entries, close.
void hostile_step_floor(benchmark::State &state)
{
    std::string directory = ensure_hostile_journal();
    for (auto _ : state) {
        sd_journal *journal = nullptr;
        if (sd_journal_open_directory(&journal, directory.c_str(), 0) < 0) {
            state.SkipWithError("cannot open the journal");
            return;
        }
        sd_journal_seek_tail(journal);
        int stepped = 0;
        while (stepped < journal_entries_examined && sd_journal_previous(journal) > 0)
            ++stepped;
        benchmark::DoNotOptimize(stepped);
        sd_journal_close(journal);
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
    ensure_hostile_journal();
    benchmark::RegisterBenchmark("hostile_first_load/2048", hostile_load, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("hostile_next_load/2048", hostile_load, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("hostile_step_floor/2048", hostile_step_floor)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

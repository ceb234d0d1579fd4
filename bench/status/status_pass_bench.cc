// One status pass (collect_status + build_status_view) over the sample node, beside the
// least work a pass needs, measured in the same run:
// - read_once_floor: each of its files opened, read to the end and closed once, each of
//   its directories opened, listed and closed once;
// - checked_read_once_floor: the same with the checks the file readers must make (stat,
//   a non-blocking open, fstat: a regular file only).
// What the pass opens is recorded once, to know which files and directories it needs
// and whether it opens any of them twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "file_access_recorder.h"
#include "status_view.h"
#include "test_world.h"

namespace {

struct recorded_open {
    std::string path;
    bool directory;

    bool operator==(const recorded_open &) const = default;
};

std::vector<recorded_open> recorded;
std::vector<recorded_open> distinct;

void status_pass(benchmark::State &state)
{
    status_snapshot snapshot;
    status_view view;
    for (auto _ : state) {
        collect_status(&snapshot);
        build_status_view(snapshot, &view);
        benchmark::DoNotOptimize(view);
    }
}

void open_read_close(const std::vector<recorded_open> &entries, bool checked = false)
{
    char buffer[4096];
    for (const recorded_open &entry : entries) {
        if (entry.directory) {
            DIR *dir = opendir(entry.path.c_str());
            if (!dir)
                continue;
            while (readdir(dir)) {
            }
            closedir(dir);
            continue;
        }
        struct stat status;
        if (checked && (stat(entry.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)))
            continue;
        int flags = O_RDONLY | O_CLOEXEC | (checked ? O_NONBLOCK | O_NOCTTY : 0);
        int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, entry.path.c_str(), flags));
        if (fd < 0)
            continue;
        if (checked && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
            close(fd);
            continue;
        }
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
}

void read_once_floor(benchmark::State &state)
{
    for (auto _ : state)
        open_read_close(distinct);
}

void checked_read_once_floor(benchmark::State &state)
{
    for (auto _ : state)
        open_read_close(distinct, true);
}

void note_open(file_access kind, const std::string &path)
{
    if (kind != file_access::existence && kind != file_access::directory_handle)
        recorded.push_back({path, kind == file_access::listing});
}

}  // namespace

int main(int argc, char **argv)
{
    relocate_inputs(ONDRELA_SAMPLE_DIR);
    status_snapshot snapshot;
    record_file_accesses(note_open);
    collect_status(&snapshot);
    record_file_accesses(nullptr);
    for (const recorded_open &entry : recorded) {
        if (std::find(distinct.begin(), distinct.end(), entry) == distinct.end())
            distinct.push_back(entry);
    }
    size_t directories = std::count_if(distinct.begin(), distinct.end(), [](const recorded_open &e) { return e.directory; });
    fprintf(stderr,
            "one pass opens %zu files and directories; it needs %zu files and %zu directories\n", recorded.size(),
            distinct.size() - directories, directories);

    benchmark::RegisterBenchmark("status_pass", status_pass);
    benchmark::RegisterBenchmark("read_once_floor", read_once_floor);
    benchmark::RegisterBenchmark("checked_read_once_floor", checked_read_once_floor);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One status pass (collect_status + build_status_view) over the sample node, beside its
// floor: the same sequence of open/read/close calls on the same files, with no parsing.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "status_view.h"
#include "test_world.h"

namespace {

struct recorded_open {
    std::string path;
    bool directory;
};

bool recording = false;
std::vector<recorded_open> recorded;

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

void open_read_close_floor(benchmark::State &state)
{
    char buffer[4096];
    for (auto _ : state) {
        for (const recorded_open &entry : recorded) {
            if (entry.directory) {
                DIR *dir = opendir(entry.path.c_str());
                if (!dir)
                    continue;
                while (readdir(dir)) {
                }
                closedir(dir);
                continue;
            }
            int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, entry.path.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd < 0)
                continue;
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
            close(fd);
        }
    }
}

}  // namespace

// The status model is linked into this program, so these definitions take the calls it
// makes and note which files and directories one pass opens.
extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (recording)
        recorded.push_back({path, false});
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" DIR *opendir(const char *path)
{
    using opendir_function = DIR *(*)(const char *);
    static opendir_function real_opendir = reinterpret_cast<opendir_function>(dlsym(RTLD_NEXT, "opendir"));
    if (recording)
        recorded.push_back({path, true});
    return real_opendir(path);
}

int main(int argc, char **argv)
{
    relocate_inputs(ONDRELA_SAMPLE_DIR);
    status_snapshot snapshot;
    recording = true;
    collect_status(&snapshot);
    recording = false;
    fprintf(stderr, "one pass opens %zu files and directories\n", recorded.size());

    benchmark::RegisterBenchmark("status_pass", status_pass);
    benchmark::RegisterBenchmark("open_read_close_floor", open_read_close_floor);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

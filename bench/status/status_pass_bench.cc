// One status pass (collect_status + build_status_view) over the sample node, beside two
// floors measured in the same run:
// - read_once_floor: the least work a pass needs, each of its files opened, read to the
//   end and closed once, each of its directories opened, listed and closed once;
// - replay_floor: the open/read/close calls the pass actually makes, in its order, with
//   no parsing (what the pass would cost if its own logic were free).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "status_view.h"
#include "test_world.h"

namespace {

struct recorded_open {
    std::string path;
    bool directory;

    bool operator==(const recorded_open &) const = default;
};

bool recording = false;
std::vector<recorded_open> recorded;
std::vector<recorded_open> distinct;
size_t directory_handles = 0;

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

void replay_floor(benchmark::State &state)
{
    for (auto _ : state)
        open_read_close(recorded);
}

void note_open(const char *path, bool directory)
{
    if (recording)
        recorded.push_back({path, directory});
}

// The full path of a name opened relative to a directory descriptor.
std::string full_path(int directory_fd, const char *path)
{
    if (directory_fd == AT_FDCWD || path[0] == '/')
        return path;
    char directory[4096];
    std::string link = "/proc/self/fd/" + std::to_string(directory_fd);
    ssize_t length = readlink(link.c_str(), directory, sizeof directory - 1);
    if (length < 0)
        return path;
    return std::string(directory, static_cast<size_t>(length)) + "/" + path;
}

}  // namespace

// The status model is linked into this program, so these definitions take the calls it
// makes and note which files and directories one pass opens.
// A directory opened only as a place to find files from (O_PATH) reads nothing; it is
// counted apart, and the floor has no need of it.
extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (flags & O_PATH)
        directory_handles += recording;
    else
        note_open(path, false);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int openat(int directory_fd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (flags & O_PATH) {
        directory_handles += recording;
    } else if (recording) {
        note_open(full_path(directory_fd, path).c_str(), false);
    }
    return static_cast<int>(syscall(SYS_openat, directory_fd, path, flags, mode));
}

extern "C" DIR *opendir(const char *path)
{
    using opendir_function = DIR *(*)(const char *);
    static opendir_function real_opendir = reinterpret_cast<opendir_function>(dlsym(RTLD_NEXT, "opendir"));
    note_open(path, true);
    return real_opendir(path);
}

int main(int argc, char **argv)
{
    relocate_inputs(ONDRELA_SAMPLE_DIR);
    status_snapshot snapshot;
    recording = true;
    collect_status(&snapshot);
    recording = false;
    for (const recorded_open &entry : recorded) {
        if (std::find(distinct.begin(), distinct.end(), entry) == distinct.end())
            distinct.push_back(entry);
    }
    size_t directories = std::count_if(distinct.begin(), distinct.end(), [](const recorded_open &e) { return e.directory; });
    fprintf(stderr,
            "one pass opens %zu files and directories (and %zu directories as handles); it needs %zu files and "
            "%zu directories\n",
            recorded.size(), directory_handles, distinct.size() - directories, directories);

    benchmark::RegisterBenchmark("status_pass", status_pass);
    benchmark::RegisterBenchmark("read_once_floor", read_once_floor);
    benchmark::RegisterBenchmark("checked_read_once_floor", checked_read_once_floor);
    benchmark::RegisterBenchmark("replay_floor", replay_floor);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

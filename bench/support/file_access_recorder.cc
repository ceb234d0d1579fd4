#include "file_access_recorder.h"

#include <cstdarg>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

file_access_note recording = nullptr;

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

void note(file_access kind, int directory_fd, const char *path)
{
    if (recording)
        recording(kind, full_path(directory_fd, path));
}

file_access kind_of_open(int flags)
{
    return (flags & O_PATH) ? file_access::directory_handle : file_access::read;
}

}  // namespace

void record_file_accesses(file_access_note note_access)
{
    recording = note_access;
}

// The status model is linked into the benchmark, so these definitions take its calls.
extern "C" int openat(int directory_fd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    note(kind_of_open(flags), directory_fd, path);
    return static_cast<int>(syscall(SYS_openat, directory_fd, path, flags, mode));
}

// The same call as openat from the working directory (the C library's open makes it too).
extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

extern "C" DIR *opendir(const char *path)
{
    using opendir_function = DIR *(*)(const char *);
    static opendir_function real_opendir = reinterpret_cast<opendir_function>(dlsym(RTLD_NEXT, "opendir"));
    note(file_access::listing, AT_FDCWD, path);
    return real_opendir(path);
}

extern "C" int faccessat(int directory_fd, const char *path, int mode, int flags)
{
    note(file_access::existence, directory_fd, path);
    return static_cast<int>(syscall(SYS_faccessat2, directory_fd, path, mode, flags));
}

extern "C" int access(const char *path, int mode)
{
    return faccessat(AT_FDCWD, path, mode, 0);
}

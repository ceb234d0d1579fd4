#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

input_directory::input_directory(const char *path)
{
    size_t length = strlen(path);
    usable_ = length < sizeof path_;
    if (usable_)
        memcpy(path_, path, length + 1);
}

namespace {

// The full path of path into full (PATH_MAX bytes); false when it names nothing, because
// its directory does not or the whole would be longer than any path the kernel takes.
bool full_path_of(input_path path, char *full)
{
    if (!path.directory)
        return false;
    size_t directory_length = strlen(path.directory);
    size_t path_length = strlen(path.path);
    bool separated = directory_length > 0;
    size_t length = directory_length + (separated ? 1 : 0) + path_length;
    if (length >= PATH_MAX)
        return false;
    memcpy(full, path.directory, directory_length);
    if (separated)
        full[directory_length] = '/';
    memcpy(full + length - path_length, path.path, path_length + 1);
    return true;
}

}  // namespace

bool path_exists(input_path path)
{
    char full[PATH_MAX];
    return full_path_of(path, full) && faccessat(AT_FDCWD, full, F_OK, 0) == 0;
}

unique_fd open_regular_file(input_path path, off_t *size)
{
    char full[PATH_MAX];
    if (!full_path_of(path, full))
        return unique_fd();
    // Opening a FIFO, even without blocking, would release a writer waiting in its own
    // open and leave it to die of SIGPIPE once we close; so only a path that is a regular
    // file now is opened, and the descriptor is checked again in case it was swapped.
    struct stat before;
    if (fstatat(AT_FDCWD, full, &before, 0) != 0 || !S_ISREG(before.st_mode))
        return unique_fd();
    unique_fd fd(openat(AT_FDCWD, full, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fd;
    struct stat status;
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return unique_fd();
    if (size)
        *size = status.st_size;
    return fd;
}

bool line_reader::fill()
{
    if (at_end_ || !is_open())
        return false;
    ssize_t count;
    while ((count = read(fd_.get(), buffer_, sizeof buffer_)) < 0 && errno == EINTR) {
    }
    if (count <= 0) {
        at_end_ = true;
        failed_ = count < 0;
        return false;
    }
    start_ = 0;
    end_ = static_cast<size_t>(count);
    read_total_ += end_;
    // A short read that reaches the size the file had when it was opened is its end; the
    // read that would confirm it is saved. Files without a real size (procfs reports 0,
    // sysfs a page) are read until read says so.
    if (end_ < sizeof buffer_ && size_ > 0 && read_total_ >= static_cast<size_t>(size_))
        at_end_ = true;
    return true;
}

bool line_reader::next_piece(char *destination, size_t size)
{
    if (size == 0)
        return false;
    size_t copied = 0;
    while (copied + 1 < size) {
        if (start_ == end_ && !fill())
            break;
        size_t available = end_ - start_;
        size_t wanted = size - 1 - copied;
        size_t take = available < wanted ? available : wanted;
        const char *line_end = static_cast<const char *>(memchr(buffer_ + start_, '\n', take));
        if (line_end)
            take = static_cast<size_t>(line_end - (buffer_ + start_)) + 1;
        memcpy(destination + copied, buffer_ + start_, take);
        copied += take;
        start_ += take;
        if (line_end)
            break;
    }
    destination[copied] = '\0';
    consumed_ += copied;
    return copied > 0;
}

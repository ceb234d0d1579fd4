#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

unique_fd open_regular_file(const char *path)
{
    // Opening a FIFO, even without blocking, would release a writer waiting in its own
    // open and leave it to die of SIGPIPE once we close; so only a path that is a regular
    // file now is opened, and the descriptor is checked again in case it was swapped.
    struct stat before;
    if (stat(path, &before) != 0 || !S_ISREG(before.st_mode))
        return unique_fd();
    unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fd;
    struct stat status;
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return unique_fd();
    return fd;
}

bool line_reader::fill()
{
    if (at_end_)
        return false;
    ssize_t count;
    while ((count = read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR) {
    }
    if (count <= 0) {
        at_end_ = true;
        failed_ = count < 0;
        return false;
    }
    start_ = 0;
    end_ = static_cast<size_t>(count);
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

#include "handles.h"

#include <cerrno>

void unique_fd::reset(int fd)
{
    if (fd_ >= 0) {
        int saved = errno;
        close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

// Owners for what the sender opens: the packet file's descriptor, the resolver's address
// list and each socket are released when their owner leaves scope, so no early return
// leaks one.
#pragma once

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <unistd.h>

struct addrinfo_freer {
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};
using unique_addrinfo = std::unique_ptr<addrinfo, addrinfo_freer>;

// A descriptor (the packet file, a socket) that closes itself; -1 means none. Closing
// keeps errno, so a failure's reason can still be read after the descriptor is gone.
class unique_fd {
public:
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd()
    {
        if (fd_ >= 0) {
            int saved = errno;
            close(fd_);
            errno = saved;
        }
    }

    int get() const { return fd_; }

    // Hands the descriptor to the caller, who closes it from then on.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

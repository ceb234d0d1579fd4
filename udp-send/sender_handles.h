// Owners for what the sender opens: the packet file, the resolver's address list and
// each socket are released when their owner leaves scope, so no early return leaks one.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>
#include <netdb.h>
#include <unistd.h>

struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

struct addrinfo_freer {
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};
using unique_addrinfo = std::unique_ptr<addrinfo, addrinfo_freer>;

// A socket descriptor that closes itself; -1 means none. Closing keeps errno, so a
// failure's reason can still be read after the socket is gone.
class unique_socket {
public:
    explicit unique_socket(int fd) : fd_(fd) {}
    unique_socket(const unique_socket &) = delete;
    unique_socket &operator=(const unique_socket &) = delete;
    ~unique_socket()
    {
        if (fd_ >= 0) {
            int saved = errno;
            close(fd_);
            errno = saved;
        }
    }

    int get() const { return fd_; }

private:
    int fd_;
};

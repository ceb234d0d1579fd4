// Owners for the C handles the status model opens: every FILE, DIR and heap buffer is
// released when its owner leaves scope, so an early return can never leak one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>

struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

struct dir_closer {
    void operator()(DIR *dir) const { closedir(dir); }
};
using unique_dir = std::unique_ptr<DIR, dir_closer>;

struct heap_freer {
    void operator()(void *block) const { std::free(block); }
};
using unique_chars = std::unique_ptr<char, heap_freer>;

// A descriptor that closes itself; -1 means none.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor now (keeping errno as it was) and takes ownership of another.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Reading the console's small input files without stdio: a regular-file opener that never
// blocks, and a buffered reader that hands out lines in bounded pieces like fgets.
#pragma once

#include <cstddef>
#include <climits>
#include <fcntl.h>
#include <sys/types.h>

#include "handles.h"

// A directory whose files a pass reads several of, named once: each file is found by
// its full path, so finding one costs its open and nothing else (a handle on the
// directory would cost an open and a close of its own on every pass and save only the
// walk down to it). A path too long to name any file under it finds nothing.
class input_directory {
public:
    explicit input_directory(const char *path);
    // The directory's path, or null when it was too long.
    const char *path() const { return usable_ ? path_ : nullptr; }

private:
    char path_[PATH_MAX];
    bool usable_;
};

// A file to read: a path, or a path relative to an input directory.
struct input_path {
    input_path(const char *path) : directory(""), path(path) {}
    input_path(const input_directory &directory, const char *relative) : directory(directory.path()), path(relative)
    {
    }

    const char *directory;  // "" for a path of its own, null for a directory that names nothing
    const char *path;
};

// Opens path read-only when it names a regular file (symbolic links followed): checked
// with stat before the open, which never blocks, and with fstat after it. A FIFO or
// device put in place of an input is never opened, so it can neither hang a pass nor
// disturb the process at its other end. size, when given, receives the file's size as
// fstat reports it.
unique_fd open_regular_file(input_path path, off_t *size = nullptr);

// Whether path exists (an existence test, no permission asked).
bool path_exists(input_path path);

// One input file, opened by open_regular_file and closed when the reader goes.
class line_reader {
public:
    explicit line_reader(input_path path) : fd_(open_regular_file(path, &size_)) {}

    bool is_open() const { return fd_.get() >= 0; }
    // Like fgets: copies the next bytes up to and including LF, at most size - 1 of them,
    // and a NUL. False at end of file or on a read error with nothing copied.
    bool next_piece(char *destination, size_t size);
    bool failed() const { return failed_; }
    // How many bytes of the file the pieces handed out so far have covered.
    size_t consumed() const { return consumed_; }

private:
    bool fill();

    off_t size_ = 0;  // set by the opening of fd_, so declared (and initialised) first
    unique_fd fd_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
    size_t read_total_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    size_t consumed_ = 0;
};

// Reading the console's small input files without stdio: a regular-file opener that never
// blocks, and a buffered reader that hands out lines in bounded pieces like fgets.
#pragma once

#include <cstddef>

#include "handles.h"

// Opens path read-only when it names a regular file (symbolic links followed): checked
// with stat before the open, which never blocks, and with fstat after it. A FIFO or
// device put in place of an input is never opened, so it can neither hang a pass nor
// disturb the process at its other end.
unique_fd open_regular_file(const char *path);

class line_reader {
public:
    explicit line_reader(int fd) : fd_(fd) {}

    // Like fgets: copies the next bytes up to and including LF, at most size - 1 of them,
    // and a NUL. False at end of file or on a read error with nothing copied.
    bool next_piece(char *destination, size_t size);
    bool failed() const { return failed_; }
    // How many bytes of the file the pieces handed out so far have covered.
    size_t consumed() const { return consumed_; }

private:
    bool fill();

    int fd_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    size_t consumed_ = 0;
};

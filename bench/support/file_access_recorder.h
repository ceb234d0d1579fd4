// What a stretch of the status model asks of the file system, recorded from the model
// itself: a benchmark that links this in takes the model's calls to open, openat,
// opendir, access and faccessat, passes them on, and while a recording runs names each
// one to the benchmark, so that its floor does the same files' work and no more.
#pragma once

#include <string>

enum class file_access {
    read,              // opened to be read
    directory_handle,  // opened only as a place to find files from (O_PATH): reads nothing
    listing,           // a directory opened to be listed
    existence,         // looked for, not opened
};

// Called for every access while recording; the path is whole (a name relative to a
// directory descriptor gets the directory's path in front).
using file_access_note = void (*)(file_access kind, const std::string &path);

// Starts recording into note; nullptr ends it.
void record_file_accesses(file_access_note note);

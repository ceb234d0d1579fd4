// Small quiet readers for the console's input files: each opens, reads and closes its
// file within the call, reports found/not found, and never prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handles.h"

// The variable's value when set and non-empty, else fallback (the environment's storage).
const char *env_or_default(const char *name, const char *fallback);

// The first line of a regular file (cut at its first CR or LF), unfiltered; null when the
// path is not a regular file or nothing can be read.
unique_chars read_first_line(const char *path);

// The first line of path through the printable rule; false leaves destination unchanged.
bool read_line_into(const char *path, char *destination, size_t size);

// The value of the first "KEY=" line of a regular file, one pair of quotes removed.
bool read_env_value(const char *path, const char *key, char *destination, size_t size);

// The value of the first "key:" line, blanks trimmed; no regular-file check (procfs).
bool read_colon_value(const char *path, const char *key, char *destination, size_t size);

// read_env_value converted with strtoull; true only for a whole, in-range number.
bool read_env_unsigned(const char *path, const char *key, uint64_t *destination);

// Whole seconds since boot from VORN_UPTIME_FILE (default /proc/uptime); 0 when unreadable.
uint64_t read_uptime_seconds();

// Counts the regular files in directory whose names end in suffix, joining the names that
// fit into destination with ", ", each through the printable rule.
uint32_t list_directory_names(const char *directory, const char *suffix, char *destination,
                              size_t size);

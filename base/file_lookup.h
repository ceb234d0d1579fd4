// Small quiet readers for the console's input files: each opens, reads and closes its
// file within the call, reports found/not found, and never prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "handles.h"
#include "line_reader.h"

// Concatenates parts into destination, cut at size - 1 like snprintf; for paths.
void join_path(char *destination, size_t size, std::initializer_list<std::string_view> parts);

// The first line of a regular file (cut at its first CR or LF), unfiltered; null when the
// path is not a regular file or nothing can be read.
unique_chars read_first_line(input_path path);

// The first line of path through the printable rule; false leaves destination unchanged.
bool read_line_into(input_path path, char *destination, size_t size);

// One key to look up in a file of key/value lines. The first line with the key fills
// destination (size includes the NUL) and sets found; without one, destination is left
// as it was.
struct key_lookup {
    std::string_view key;
    char *destination;
    size_t size;
    bool found;
};

// Reads a KEY=VALUE file once and answers every lookup from that one reading, so that
// values from one pass never mix two versions of a file rewritten meanwhile. Each value
// is the text after "KEY=" through the printable rule, one pair of quotes removed. False
// when the file is not a readable regular file or no lookup can match (nothing is opened
// then).
bool read_env_values(input_path path, std::span<key_lookup> lookups);

// The same for "key: value" lines: the value has its surrounding white space trimmed and
// no quotes removed. A lookup of size 0 is never found.
bool read_colon_values(input_path path, std::span<key_lookup> lookups);

// Single lookups of the above.
bool read_env_value(input_path path, const char *key, char *destination, size_t size);
bool read_colon_value(input_path path, const char *key, char *destination, size_t size);

// Converts text with strtoull in base 10; true only for a whole, in-range number.
bool parse_unsigned(const char *text, uint64_t *destination);

// read_env_value converted by parse_unsigned.
bool read_env_unsigned(input_path path, const char *key, uint64_t *destination);

// Whole seconds since boot from an uptime file (the first field of /proc/uptime's format);
// 0 when unreadable.
uint64_t read_uptime_seconds(const char *path);

// Counts the regular files in directory whose names end in suffix, joining the names that
// fit into destination with ", ", each through the printable rule.
uint32_t list_directory_names(const char *directory, const char *suffix, char *destination,
                              size_t size);

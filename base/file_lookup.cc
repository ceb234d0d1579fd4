#include "file_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "line_reader.h"
#include "text_rules.h"

namespace {

constexpr size_t env_line_size = 512;
constexpr size_t number_text_size = 32;
constexpr size_t entry_path_size = 384;
// No input the console reads has a meaningful line anywhere near this long (kernel command
// lines are a few KiB); the bound keeps a huge one-line file from filling memory.
constexpr size_t first_line_limit = 64 * 1024;
// The KEY=VALUE and key: value files the console reads are a few hundred bytes; lines
// that start beyond this are not examined, so a huge file cannot make a pass read
// without end.
constexpr size_t key_scan_limit = 1024 * 1024;

void cut_at_line_end(char *text)
{
    text[strcspn(text, "\r\n")] = '\0';
}

// Removes one pair of double quotes around a stored value.
void remove_surrounding_quotes(char *value)
{
    size_t length = strlen(value);
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        memmove(value, value + 1, length - 2);
        value[length - 2] = '\0';
    }
}

// A key that a KEY=VALUE line can hold within one piece of the line buffer.
bool is_usable_env_key(std::string_view key)
{
    return !key.empty() && key.size() + 1 < env_line_size;
}

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void join_path(char *destination, size_t size, std::initializer_list<std::string_view> parts)
{
    if (size == 0)
        return;
    size_t length = 0;
    for (std::string_view part : parts) {
        size_t take = std::min(part.size(), size - 1 - length);
        memcpy(destination + length, part.data(), take);
        length += take;
    }
    destination[length] = '\0';
}

unique_chars read_first_line(input_path path)
{
    line_reader file(path);
    if (!file.is_open())
        return nullptr;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line || !file.next_piece(line.get(), first_line_limit + 1))
        return nullptr;
    cut_at_line_end(line.get());
    return line;
}

bool read_line_into(input_path path, char *destination, size_t size)
{
    // The first line as read_first_line takes it (at most 64 KiB, ending at the first CR,
    // LF or NUL) goes through the printable rule piece by piece, so no buffer for the
    // whole line is needed.
    line_reader file(path);
    char piece[env_line_size];
    size_t before = file.consumed();
    if (!file.next_piece(piece, std::min(sizeof piece, first_line_limit + 1)))
        return false;
    if (size == 0)
        return true;
    size_t written = 0;
    destination[0] = '\0';
    for (;;) {
        size_t length = file.consumed() - before;
        std::string_view text(piece);
        size_t end = text.find_first_of("\r\n");
        bool line_ends = end != std::string_view::npos || text.size() < length;
        copy_printable(destination + written, size - written, keep_front(text, end));
        written += strlen(destination + written);
        if (line_ends || written + 1 >= size || file.consumed() >= first_line_limit)
            return true;
        before = file.consumed();
        if (!file.next_piece(piece, std::min(sizeof piece, first_line_limit - file.consumed() + 1)))
            return true;
    }
}

bool read_env_values(input_path path, std::span<key_lookup> lookups)
{
    size_t wanted = 0;
    for (const key_lookup &lookup : lookups)
        wanted += is_usable_env_key(lookup.key) && !lookup.found;
    if (wanted == 0)
        return false;
    line_reader lines(path);
    if (!lines.is_open())
        return false;
    char piece[env_line_size];
    while (wanted > 0 && lines.consumed() < key_scan_limit && lines.next_piece(piece, sizeof piece)) {
        std::string_view text(piece);
        size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        for (key_lookup &lookup : lookups) {
            if (lookup.found || !is_usable_env_key(lookup.key))
                continue;
            // A key without '=' can only end where the piece's first '=' is; only a key
            // holding '=' itself needs the full comparison.
            std::string_view key = lookup.key;
            if (key.size() < equals)
                continue;
            if (key.size() == equals ? keep_front(text, equals) != key
                                     : text.size() <= key.size() || !has_prefix(text, key) || text[key.size()] != '=')
                continue;
            lookup.found = true;
            --wanted;
            if (lookup.size != 0) {
                std::string_view value = drop_front(text, key.size() + 1);
                copy_printable(lookup.destination, lookup.size, keep_front(value, value.find_first_of("\r\n")));
                remove_surrounding_quotes(lookup.destination);
            }
        }
    }
    return true;
}

bool read_colon_values(input_path path, std::span<key_lookup> lookups)
{
    size_t wanted = 0;
    for (const key_lookup &lookup : lookups)
        wanted += !lookup.key.empty() && lookup.size != 0 && !lookup.found;
    if (wanted == 0)
        return false;
    line_reader lines(path);
    if (!lines.is_open())
        return false;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line)
        return false;
    while (wanted > 0 && lines.consumed() < key_scan_limit && lines.next_piece(line.get(), first_line_limit + 1)) {
        std::string_view text(line.get());
        for (key_lookup &lookup : lookups) {
            std::string_view key = lookup.key;
            if (lookup.found || key.empty() || lookup.size == 0)
                continue;
            if (text.size() <= key.size() || !has_prefix(text, key) || text[key.size()] != ':')
                continue;
            lookup.found = true;
            --wanted;
            std::string_view value = drop_front(text, key.size() + 1);
            while (!value.empty() && is_white_space(value.front()))
                value.remove_prefix(1);
            while (!value.empty() && is_white_space(value.back()))
                value.remove_suffix(1);
            copy_printable(lookup.destination, lookup.size, value);
        }
    }
    return true;
}

bool read_env_value(input_path path, const char *key, char *destination, size_t size)
{
    key_lookup lookup{key, destination, size, false};
    return read_env_values(path, {&lookup, 1}) && lookup.found;
}

bool read_colon_value(input_path path, const char *key, char *destination, size_t size)
{
    key_lookup lookup{key, destination, size, false};
    return read_colon_values(path, {&lookup, 1}) && lookup.found;
}

bool parse_unsigned(const char *text, uint64_t *destination)
{
    errno = 0;
    char *end = nullptr;
    unsigned long long number = strtoull(text, &end, 10);
    *destination = number;
    return errno == 0 && end != text && *end == '\0';
}

bool read_env_unsigned(input_path path, const char *key, uint64_t *destination)
{
    char text[number_text_size];
    return read_env_value(path, key, text, sizeof text) && parse_unsigned(text, destination);
}

uint64_t read_uptime_seconds(const char *path)
{
    line_reader file(path);
    char text[number_text_size * 4];
    if (!file.next_piece(text, sizeof text))
        return 0;
    char *end = nullptr;
    double seconds = strtod(text, &end);
    if (end == text || std::isnan(seconds) || seconds < 0)
        return 0;
    if (seconds >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(seconds);
}

uint32_t list_directory_names(const char *directory, const char *suffix, char *destination, size_t size)
{
    if (size != 0)
        destination[0] = '\0';
    unique_dir dir(opendir(directory));
    if (!dir)
        return 0;
    std::string_view ending(suffix);
    uint32_t count = 0;
    size_t length = 0;
    while (struct dirent *entry = readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name.size() <= ending.size() || !has_suffix(name, ending))
            continue;
        // The entry's type as the directory lists it answers what lstat would (a link is
        // a link); only file systems that do not list types need the lstat.
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_UNKNOWN)
                continue;
            char path[entry_path_size];
            join_path(path, sizeof path, {directory, "/", entry->d_name});
            struct stat status;
            if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode))
                continue;
        }
        ++count;
        // File names are outside text too: they reach the screen, so they pass the printable rule.
        char shown[sizeof entry->d_name];
        copy_printable(shown, sizeof shown, entry->d_name);
        size_t shown_length = strlen(shown);
        if (size != 0 && length + shown_length + 3 < size) {
            join_path(destination + length, size - length, {length ? ", " : "", shown});
            length += (length ? 2 : 0) + shown_length;
        }
    }
    return count;
}

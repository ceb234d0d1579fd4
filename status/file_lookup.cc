#include "file_lookup.h"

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
bool is_usable_env_key(const char *key)
{
    size_t length = strlen(key);
    return length > 0 && length + 1 < env_line_size;
}

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

const char *env_or_default(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value && value[0] ? value : fallback;
}

unique_chars read_first_line(const char *path)
{
    unique_fd fd = open_regular_file(path);
    if (fd.get() < 0)
        return nullptr;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line || !line_reader(fd.get()).next_piece(line.get(), first_line_limit + 1))
        return nullptr;
    cut_at_line_end(line.get());
    return line;
}

bool read_line_into(const char *path, char *destination, size_t size)
{
    unique_chars line = read_first_line(path);
    if (!line)
        return false;
    copy_printable(destination, size, line.get());
    return true;
}

bool read_env_values(const char *path, std::span<key_lookup> lookups)
{
    size_t wanted = 0;
    for (const key_lookup &lookup : lookups)
        wanted += is_usable_env_key(lookup.key) && !lookup.found;
    if (wanted == 0)
        return false;
    unique_fd fd = open_regular_file(path);
    if (fd.get() < 0)
        return false;
    line_reader lines(fd.get());
    char piece[env_line_size];
    while (wanted > 0 && lines.consumed() < key_scan_limit && lines.next_piece(piece, sizeof piece)) {
        std::string_view text(piece);
        for (key_lookup &lookup : lookups) {
            if (lookup.found || !is_usable_env_key(lookup.key))
                continue;
            std::string_view key(lookup.key);
            if (text.size() <= key.size() || !text.starts_with(key) || text[key.size()] != '=')
                continue;
            lookup.found = true;
            --wanted;
            if (lookup.size != 0) {
                std::string_view value = text.substr(key.size() + 1);
                copy_printable(lookup.destination, lookup.size, value.substr(0, value.find_first_of("\r\n")));
                remove_surrounding_quotes(lookup.destination);
            }
        }
    }
    return true;
}

bool read_colon_values(const char *path, std::span<key_lookup> lookups)
{
    size_t wanted = 0;
    for (const key_lookup &lookup : lookups)
        wanted += lookup.key[0] && lookup.size != 0 && !lookup.found;
    if (wanted == 0)
        return false;
    unique_fd fd = open_regular_file(path);
    if (fd.get() < 0)
        return false;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line)
        return false;
    line_reader lines(fd.get());
    while (wanted > 0 && lines.consumed() < key_scan_limit && lines.next_piece(line.get(), first_line_limit + 1)) {
        std::string_view text(line.get());
        for (key_lookup &lookup : lookups) {
            std::string_view key(lookup.key);
            if (lookup.found || key.empty() || lookup.size == 0)
                continue;
            if (text.size() <= key.size() || !text.starts_with(key) || text[key.size()] != ':')
                continue;
            lookup.found = true;
            --wanted;
            std::string_view value = text.substr(key.size() + 1);
            while (!value.empty() && is_white_space(value.front()))
                value.remove_prefix(1);
            while (!value.empty() && is_white_space(value.back()))
                value.remove_suffix(1);
            copy_printable(lookup.destination, lookup.size, value);
        }
    }
    return true;
}

bool read_env_value(const char *path, const char *key, char *destination, size_t size)
{
    key_lookup lookup{key, destination, size, false};
    return read_env_values(path, {&lookup, 1}) && lookup.found;
}

bool read_colon_value(const char *path, const char *key, char *destination, size_t size)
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

bool read_env_unsigned(const char *path, const char *key, uint64_t *destination)
{
    char text[number_text_size];
    return read_env_value(path, key, text, sizeof text) && parse_unsigned(text, destination);
}

uint64_t read_uptime_seconds()
{
    unique_fd fd = open_regular_file(env_or_default("VORN_UPTIME_FILE", "/proc/uptime"));
    if (fd.get() < 0)
        return 0;
    char text[number_text_size * 4];
    if (!line_reader(fd.get()).next_piece(text, sizeof text))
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
        if (name.size() <= ending.size() || !name.ends_with(ending))
            continue;
        char path[entry_path_size];
        snprintf(path, sizeof path, "%s/%s", directory, entry->d_name);
        struct stat status;
        if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        ++count;
        // File names are outside text too: they reach the screen, so they pass the printable rule.
        char shown[sizeof entry->d_name];
        copy_printable(shown, sizeof shown, entry->d_name);
        size_t shown_length = strlen(shown);
        if (size != 0 && length + shown_length + 3 < size)
            length += snprintf(destination + length, size - length, "%s%s", length ? ", " : "", shown);
    }
    return count;
}

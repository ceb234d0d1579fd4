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
// The KEY=VALUE and key: value files the console reads are a few hundred bytes. Each key
// is looked up with a scan of its own, a dozen per file and pass, so a huge file without
// the key would make one pass read gigabytes; lines that start beyond this are not examined.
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

bool read_env_value(const char *path, const char *key, char *destination, size_t size)
{
    std::string_view wanted(key);
    if (wanted.empty() || wanted.size() + 1 >= env_line_size)
        return false;
    unique_fd fd = open_regular_file(path);
    if (fd.get() < 0)
        return false;
    line_reader lines(fd.get());
    char piece[env_line_size];
    while (lines.consumed() < key_scan_limit && lines.next_piece(piece, sizeof piece)) {
        std::string_view text(piece);
        if (text.size() <= wanted.size() || !text.starts_with(wanted) || text[wanted.size()] != '=')
            continue;
        cut_at_line_end(piece);
        if (size != 0) {
            copy_printable(destination, size, piece + wanted.size() + 1);
            remove_surrounding_quotes(destination);
        }
        return true;
    }
    return false;
}

bool read_colon_value(const char *path, const char *key, char *destination, size_t size)
{
    std::string_view wanted(key);
    if (wanted.empty() || size == 0)
        return false;
    unique_fd fd = open_regular_file(path);
    if (fd.get() < 0)
        return false;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line)
        return false;
    line_reader lines(fd.get());
    while (lines.consumed() < key_scan_limit && lines.next_piece(line.get(), first_line_limit + 1)) {
        std::string_view text(line.get());
        if (text.size() <= wanted.size() || !text.starts_with(wanted) || text[wanted.size()] != ':')
            continue;
        char *value = line.get() + wanted.size() + 1;
        while (is_white_space(*value))
            ++value;
        size_t length = strlen(value);
        while (length > 0 && is_white_space(value[length - 1]))
            value[--length] = '\0';
        copy_printable(destination, size, value);
        return true;
    }
    return false;
}

bool read_env_unsigned(const char *path, const char *key, uint64_t *destination)
{
    char text[number_text_size];
    if (!read_env_value(path, key, text, sizeof text))
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long number = strtoull(text, &end, 10);
    *destination = number;
    return errno == 0 && end != text && *end == '\0';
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

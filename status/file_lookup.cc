#include "file_lookup.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#include "text_rules.h"

namespace {

constexpr size_t env_line_size = 512;
constexpr size_t number_text_size = 32;
constexpr size_t entry_path_size = 384;
// No input the console reads has a meaningful first line anywhere near this long (kernel
// command lines are a few KiB); the bound keeps a huge one-line file from filling memory.
constexpr size_t first_line_limit = 64 * 1024;

// Opens path for reading only when it is a regular file (following symbolic links).
// The open never blocks, so a FIFO or device put in place of an input cannot hang a pass.
unique_file open_regular_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    unique_fd owner(fd);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    unique_file file(fdopen(fd, "r"));
    if (file)
        owner.release();
    return file;
}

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
    unique_file file = open_regular_file(path);
    if (!file)
        return nullptr;
    unique_chars line(static_cast<char *>(malloc(first_line_limit + 1)));
    if (!line)
        return nullptr;
    size_t length = 0;
    while (length < first_line_limit) {
        if (!fgets(line.get() + length, static_cast<int>(first_line_limit + 1 - length), file.get()))
            break;
        size_t piece = strlen(line.get() + length);
        length += piece;
        // fgets stops after LF; a NUL byte inside the line also ends the piece early.
        if (piece == 0 || line.get()[length - 1] == '\n')
            break;
    }
    if (length == 0 && (ferror(file.get()) || feof(file.get())))
        return nullptr;
    line.get()[length] = '\0';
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
    unique_file file = open_regular_file(path);
    if (!file)
        return false;
    char piece[env_line_size];
    while (fgets(piece, sizeof piece, file.get())) {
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
    unique_file file = open_regular_file(path);
    if (!file)
        return false;
    char *raw_line = nullptr;
    size_t capacity = 0;
    bool found = false;
    while (!found && getline(&raw_line, &capacity, file.get()) >= 0) {
        std::string_view line(raw_line);
        if (line.size() <= wanted.size() || !line.starts_with(wanted) || line[wanted.size()] != ':')
            continue;
        char *value = raw_line + wanted.size() + 1;
        while (is_white_space(*value))
            ++value;
        size_t length = strlen(value);
        while (length > 0 && is_white_space(value[length - 1]))
            value[--length] = '\0';
        copy_printable(destination, size, value);
        found = true;
    }
    free(raw_line);
    return found;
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
    unique_file file = open_regular_file(env_or_default("VORN_UPTIME_FILE", "/proc/uptime"));
    if (!file)
        return 0;
    double seconds = 0;
    if (fscanf(file.get(), "%lf", &seconds) != 1 || std::isnan(seconds) || seconds < 0)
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

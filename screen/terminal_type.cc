#include "terminal_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// The directories the screen library searches after $TERMINFO, $TERMINFO_DIRS and
// ~/.terminfo, in its order.
constexpr const char *system_directories[] = {
    "/usr/local/etc/terminfo", "/usr/local/share/terminfo", "/usr/local/lib/terminfo", "/etc/terminfo",
    "/usr/share/terminfo",     "/usr/lib/terminfo",         "/usr/share/lib/terminfo", "/lib/terminfo",
};

// Compiled entries start with one of two magic numbers (legacy and extended numbers),
// stored little-endian.
bool has_terminfo_magic(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    unsigned char magic[2] = {};
    ssize_t count = read(fd, magic, sizeof magic);
    close(fd);
    if (count != 2)
        return false;
    unsigned value = magic[0] | (magic[1] << 8);
    return value == 0432 || value == 01036;
}

// An entry lives under a subdirectory named by its first letter, or by that letter's
// two hexadecimal digits.
bool entry_in_directory(std::string_view directory, const char *name)
{
    if (directory.empty())
        return false;
    char path[4096];
    int length = static_cast<int>(directory.size());
    if (snprintf(path, sizeof path, "%.*s/%c/%s", length, directory.data(), name[0], name) < static_cast<int>(sizeof path) &&
        has_terminfo_magic(path))
        return true;
    return snprintf(path, sizeof path, "%.*s/%02x/%s", length, directory.data(), static_cast<unsigned char>(name[0]),
                    name) < static_cast<int>(sizeof path) &&
           has_terminfo_magic(path);
}

bool entry_in_directory_list(const char *list, const char *name)
{
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        if (entry_in_directory(rest.substr(0, colon), name))
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// A terminal type names a file in the database; a slash or a leading dot would let
// the environment point the lookup at any file.
bool is_plain_type_name(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    for (char c : name) {
        if (c == '/' || static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    }
    return true;
}

}  // namespace

int terminal_type_known(const char *name)
{
    if (!name || !is_plain_type_name(name))
        return 0;
    if (const char *own = getenv("TERMINFO"); own && entry_in_directory(own, name))
        return 1;
    if (const char *dirs = getenv("TERMINFO_DIRS"); dirs && entry_in_directory_list(dirs, name))
        return 1;
    if (const char *home = getenv("HOME"); home && *home) {
        char directory[4096];
        if (snprintf(directory, sizeof directory, "%s/.terminfo", home) < static_cast<int>(sizeof directory) &&
            entry_in_directory(directory, name))
            return 1;
    }
    for (const char *directory : system_directories) {
        if (entry_in_directory(directory, name))
            return 1;
    }
    return 0;
}

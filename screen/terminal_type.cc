#include "terminal_type.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "text_rules.h"

namespace {

// The directories the screen library searches after $TERMINFO, $TERMINFO_DIRS and
// ~/.terminfo, in its order.
constexpr const char *system_directories[] = {
    "/usr/local/etc/terminfo", "/usr/local/share/terminfo", "/usr/local/lib/terminfo", "/etc/terminfo",
    "/usr/share/terminfo",     "/usr/lib/terminfo",         "/usr/share/lib/terminfo", "/lib/terminfo",
};

// What looking up one candidate path found.
enum class lookup { absent, loads, refused };

constexpr size_t largest_entry = 32768;

int16_t header_field(const unsigned char *data, size_t index)
{
    return static_cast<int16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Where the string capabilities of a compiled entry lie: a table of offsets (one per
// capability, in the database's fixed order) into the string table that follows it.
struct string_sections {
    size_t offsets;      // first byte of the offset table
    size_t table_start;  // first byte of the string table
    int strings;         // entries of the offset table
    int table;           // bytes of the string table
};

// Whether data is a compiled entry the screen library can load: it starts with one of
// the two magic numbers (legacy 16-bit or extended 32-bit numbers, stored
// little-endian), and the sections that its header announces (names, booleans, numbers,
// string offsets and the string table) all lie within it, each string offset inside the
// table. A file that passes only a look at its first bytes would make the library end
// the process.
bool read_string_sections(const unsigned char *data, size_t size, string_sections &found)
{
    constexpr size_t header_size = 12;
    if (size < header_size)
        return false;
    int magic = static_cast<uint16_t>(header_field(data, 0));
    if (magic != 0432 && magic != 01036)
        return false;
    int names = header_field(data, 1);
    int booleans = header_field(data, 2);
    int numbers = header_field(data, 3);
    int strings = header_field(data, 4);
    int table = header_field(data, 5);
    if (names < 1 || booleans < 0 || numbers < 0 || strings < 0 || table < 0)
        return false;
    size_t number_size = magic == 0432 ? 2 : 4;
    size_t offsets = header_size + static_cast<size_t>(names) + static_cast<size_t>(booleans);
    offsets += offsets % 2;  // numbers start on an even byte
    offsets += static_cast<size_t>(numbers) * number_size;
    size_t table_start = offsets + static_cast<size_t>(strings) * 2;
    if (table_start + static_cast<size_t>(table) > size || data[header_size + static_cast<size_t>(names) - 1] != '\0')
        return false;
    for (size_t i = 0; i < static_cast<size_t>(strings); ++i) {
        int16_t offset = header_field(data + offsets, i);
        // -1 absent, -2 cancelled
        if (offset < -2 || offset >= table)
            return false;
    }
    found = {offsets, table_start, strings, table};
    return true;
}

// The string capabilities the screen library cannot draw without, by their index in
// the database's order: it gives up on a type that lacks either (ending the process),
// so a glass teletype or a line-oriented terminal gets line mode instead.
constexpr size_t clear_screen = 5;     // clear
constexpr size_t cursor_address = 10;  // cup

// Whether the entry has a non-empty string for the capability. An entry may end its
// offset table early; the capabilities past its end are absent, as are the absent (-1)
// and cancelled (-2) ones.
bool has_string(const unsigned char *data, const string_sections &sections, size_t capability)
{
    if (capability >= static_cast<size_t>(sections.strings))
        return false;
    int16_t offset = header_field(data + sections.offsets, capability);
    return offset >= 0 && data[sections.table_start + static_cast<size_t>(offset)] != '\0';
}

bool describes_a_screen(const unsigned char *data, size_t size)
{
    string_sections sections = {};
    return read_string_sections(data, size, sections) && has_string(data, sections, clear_screen) &&
           has_string(data, sections, cursor_address);
}

// Looks at a candidate path as the library would meet it, without ever blocking (a FIFO
// in its place would hold the start before anything is drawn): absent when nothing can be
// opened there, so the library goes on to the next place; otherwise this is the entry it
// takes, which loads only when it is a regular file that parses and describes a screen.
lookup look_up_entry(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return lookup::absent;
    unique_fd entry(fd);
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<size_t>(info.st_size) > largest_entry)
        return lookup::refused;
    unsigned char data[largest_entry];
    size_t size = 0;
    while (size < static_cast<size_t>(info.st_size)) {
        ssize_t count = read(fd, data + size, static_cast<size_t>(info.st_size) - size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        size += static_cast<size_t>(count);
    }
    return describes_a_screen(data, size) ? lookup::loads : lookup::refused;
}

// An entry lives under a subdirectory named by its first letter, or by that letter's
// two hexadecimal digits. A path too long to build is one the library cannot open either.
lookup entry_in_directory(std::string_view directory, const char *name)
{
    if (directory.empty())
        return lookup::absent;
    char path[4096];
    int length = static_cast<int>(directory.size());
    if (snprintf(path, sizeof path, "%.*s/%c/%s", length, directory.data(), name[0], name) < static_cast<int>(sizeof path)) {
        lookup found = look_up_entry(path);
        if (found != lookup::absent)
            return found;
    }
    if (snprintf(path, sizeof path, "%.*s/%02x/%s", length, directory.data(), static_cast<unsigned char>(name[0]),
                 name) < static_cast<int>(sizeof path))
        return look_up_entry(path);
    return lookup::absent;
}

lookup entry_in_directory_list(const char *list, const char *name)
{
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        lookup found = entry_in_directory(keep_front(rest, colon), name);
        if (found != lookup::absent)
            return found;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return lookup::absent;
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
    // The first entry found decides, as it does for the library.
    lookup found = lookup::absent;
    if (const char *own = getenv("TERMINFO"))
        found = entry_in_directory(own, name);
    if (const char *dirs = getenv("TERMINFO_DIRS"); found == lookup::absent && dirs)
        found = entry_in_directory_list(dirs, name);
    if (const char *home = getenv("HOME"); found == lookup::absent && home && *home) {
        char directory[4096];
        if (snprintf(directory, sizeof directory, "%s/.terminfo", home) < static_cast<int>(sizeof directory))
            found = entry_in_directory(directory, name);
    }
    for (const char *directory : system_directories) {
        if (found == lookup::absent)
            found = entry_in_directory(directory, name);
    }
    return found == lookup::loads;
}

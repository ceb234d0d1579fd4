#include "library_loader.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include "handles.h"
#include "text_rules.h"

namespace {

constexpr int load_flags = RTLD_NOW | RTLD_GLOBAL;

void note_loader_error(const char *soname, char *error, size_t size)
{
    const char *reason = dlerror();
    if (reason)
        format_text(error, size, "%s", reason);
    else
        format_text(error, size, "%s: cannot be loaded", soname);
}

// What looking for the library's file in the loader's search path found.
enum class library_file { absent, regular, refused };

const char *kind_of_file(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

// Looks at one candidate as the loader would meet it, without ever blocking: the loader's
// own open of a FIFO waits for a writer that never comes, and the console would never
// start. Absent when nothing can be opened there (the loader goes on to the next place).
library_file look_at_candidate(const char *path, char *error, size_t size)
{
    unique_fd file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return library_file::absent;
    struct stat info = {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        format_text(error, size, "%s: is %s, not a library", path, kind_of_file(info.st_mode));
        return library_file::refused;
    }
    return library_file::regular;
}

// The directories the loader searches for the program's own libraries, as it reports
// them; false when it cannot (or they do not fit).
bool loader_search_path(Dl_serinfo *search, size_t size)
{
    void *program = dlopen(nullptr, RTLD_NOW);
    if (!program)
        return false;
    Dl_serinfo needed = {};
    bool reported = dlinfo(program, RTLD_DI_SERINFOSIZE, &needed) == 0 && needed.dls_size <= size;
    if (reported) {
        *search = needed;
        reported = dlinfo(program, RTLD_DI_SERINFO, search) == 0;
    }
    dlclose(program);
    return reported;
}

// Finds the file the loader would take for soname, in its search path as it reports it
// itself (LD_LIBRARY_PATH unless the program runs privileged, the program's run path, the
// system's library directories with their multiarch names), into path. The loader's cache
// comes between the run path and the system's directories; a library that only the cache
// knows (one under a directory of ld.so.conf) is absent here and left to the loader.
library_file find_library_file(const char *soname, char *path, size_t path_size, char *error, size_t size)
{
    alignas(Dl_serinfo) unsigned char buffer[8192];
    auto *search = reinterpret_cast<Dl_serinfo *>(buffer);
    if (!loader_search_path(search, sizeof buffer))
        return library_file::absent;
    // The entries follow the record in the buffer (an array the header declares empty).
    auto *directories = reinterpret_cast<const Dl_serpath *>(buffer + offsetof(Dl_serinfo, dls_serpath));
    for (unsigned int i = 0; i < search->dls_cnt; ++i) {
        if (snprintf(path, path_size, "%s/%s", directories[i].dls_name, soname) >= static_cast<int>(path_size))
            continue;
        library_file found = look_at_candidate(path, error, size);
        if (found != library_file::absent)
            return found;
    }
    return library_file::absent;
}

// Opens the library where the loader would find it, unless what lies there is no regular
// file: that is a failed load, with the path in the reason, rather than a start that
// hangs. A library found nowhere in the search path is left to the loader (its cache).
// The file is opened again by its path, not through the descriptor looked at: the loader
// names a library by the name it was opened with, and its messages, the leak checker's
// suppressions and the symbols of a backtrace need the library's own path. Only someone
// who can change the system's library directories could swap the file in between.
void *open_library(const char *soname, char *error, size_t size)
{
    char path[4096];
    const char *name = soname;
    if (!strchr(soname, '/')) {
        switch (find_library_file(soname, path, sizeof path, error, size)) {
        case library_file::refused:
            return nullptr;
        case library_file::regular:
            name = path;
            break;
        case library_file::absent:
            break;
        }
    }
    void *library = dlopen(name, load_flags);
    if (!library)
        note_loader_error(soname, error, size);
    return library;
}

// Every function or none. The library joins the global scope and each name is looked up
// there at its version, so a name binds as it would had the program been linked with the
// library: a preloaded definition first, provided it carries the same version (a test's
// shim is linked with a version script for that), and never a definition of another
// version. A library without one of the functions is closed again: every later call
// tries anew, and each try must leave no handle behind. The loader's own words for a
// missing name would be the program's path and the bare name; the reason names the
// library and the function with its version instead.
bool resolve_all(const char *soname, const library_function *functions, size_t count, char *error, size_t size)
{
    void *library = open_library(soname, error, size);
    if (!library)
        return false;
    for (size_t i = 0; i < count; ++i) {
        void *function = dlvsym(RTLD_DEFAULT, functions[i].name, functions[i].version);
        if (!function) {
            dlerror();  // the loader's words are not kept: the next failure starts clean
            format_text(error, size, "%s: no function %s of version %s", soname, functions[i].name,
                        functions[i].version);
            for (size_t j = 0; j < count; ++j)
                functions[j].assign(nullptr);
            dlclose(library);
            return false;
        }
        functions[i].assign(function);
    }
    return true;
}

}  // namespace

int load_library_once(library_load &load, const char *soname, const library_function *functions, size_t count,
                      char *error, size_t size)
{
    if (!load.loaded)
        load.loaded = resolve_all(soname, functions, count, error, size);
    return load.loaded;
}

#include "library_loader.h"

#include <dlfcn.h>

#include "text_rules.h"

namespace {

void note_loader_error(const char *soname, char *error, size_t size)
{
    const char *reason = dlerror();
    if (reason)
        format_text(error, size, "%s", reason);
    else
        format_text(error, size, "%s: a function is missing", soname);
}

// Every function or none. The library joins the global scope and each name is looked up
// there, so a name binds as it would had the program been linked with the library (a
// preloaded definition first). A library without one of the functions is closed again:
// every later call tries anew, and each try must leave no handle behind.
bool resolve_all(const char *soname, const library_function *functions, size_t count, char *error, size_t size)
{
    void *library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        note_loader_error(soname, error, size);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        void *function = dlsym(RTLD_DEFAULT, functions[i].name);
        if (!function) {
            note_loader_error(soname, error, size);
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

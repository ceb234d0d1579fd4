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
// preloaded definition first).
bool resolve_all(const char *soname, const library_function *functions, size_t count, char *error, size_t size)
{
    if (!dlopen(soname, RTLD_NOW | RTLD_GLOBAL)) {
        note_loader_error(soname, error, size);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        void *function = dlsym(RTLD_DEFAULT, functions[i].name);
        if (!function) {
            note_loader_error(soname, error, size);
            for (size_t j = 0; j < count; ++j)
                functions[j].assign(nullptr);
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
    if (load.state == 0)
        load.state = resolve_all(soname, functions, count, load.error, sizeof load.error) ? 1 : -1;
    if (load.state < 0)
        format_text(error, size, "%s", load.error);
    return load.state > 0;
}

#include "journal_library.h"

#include <dlfcn.h>

#include "text_rules.h"

#define ONDRELA_DEFINE_SYMBOL(name) decltype(&::name) sym_##name = nullptr;
ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_DEFINE_SYMBOL)
#undef ONDRELA_DEFINE_SYMBOL

namespace {

void note_loader_error(char *error, size_t size)
{
    const char *reason = dlerror();
    format_text(error, size, "%s", reason ? reason : "libsystemd.so.0: a function is missing");
}

struct journal_symbol {
    const char *name;
    void (*assign)(void *function);
};

#define ONDRELA_SYMBOL_ENTRY(name) \
    {#name, [](void *function) { sym_##name = reinterpret_cast<decltype(sym_##name)>(function); }},
constexpr journal_symbol journal_symbols[] = {ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_SYMBOL_ENTRY)};
#undef ONDRELA_SYMBOL_ENTRY

// Every function or none. The library joins the global scope and each name is looked up
// there, so a name binds as it would had the program been linked with the library (a
// preloaded definition first).
bool resolve_all(char *error, size_t size)
{
    if (!dlopen("libsystemd.so.0", RTLD_NOW | RTLD_GLOBAL)) {
        note_loader_error(error, size);
        return false;
    }
    for (const journal_symbol &symbol : journal_symbols) {
        void *function = dlsym(RTLD_DEFAULT, symbol.name);
        if (!function) {
            note_loader_error(error, size);
            for (const journal_symbol &resolved : journal_symbols)
                resolved.assign(nullptr);
            return false;
        }
        symbol.assign(function);
    }
    return true;
}

// 0 not tried yet, 1 loaded, -1 failed, with its reason.
int load_state = 0;
char load_error[256];

}  // namespace

int load_journal_library(char *error, size_t size)
{
    if (load_state == 0)
        load_state = resolve_all(load_error, sizeof load_error) ? 1 : -1;
    if (load_state < 0)
        format_text(error, size, "%s", load_error);
    return load_state > 0;
}

// Loading a shared library when it is first needed rather than with the program, and
// filling a table of its functions: the screen and journal libraries are loaded this
// way, so that a mode that never draws or reads the journal never pays for them.
#pragma once

#include <cstddef>

// One function of a library: its name, the symbol version the library publishes it
// under (as `objdump -T` lists it: NEWT_0.52.13, LIBSYSTEMD_209), and how to store the
// address found for it. The version is part of the function's identity, as it is when a
// program is linked with the library: a library that has the name only under another
// version (an older or newer interface) does not have the function.
struct library_function {
    const char *name;
    const char *version;
    void (*assign)(void *function);
};

// The pointer a table entry fills (sym_name), defined once for each function.
#define ONDRELA_DEFINE_LIBRARY_FUNCTION(name, version) decltype(&::name) sym_##name = nullptr;

// The entry that finds name at version and stores it in sym_name.
#define ONDRELA_LIBRARY_FUNCTION_ENTRY(name, version) \
    {#name, version, [](void *function) { sym_##name = reinterpret_cast<decltype(sym_##name)>(function); }},

// Whether a library was loaded. Only success is kept: what made a load fail (no free
// descriptor, a file being replaced) may be gone by the next call.
struct library_load {
    bool loaded;
};

// Loads the library named soname and finds every function of the table, each at its
// version, unless an earlier call for this load did; 1 when all of them are there.
// Otherwise 0, with the reason in error (size may be 0), every entry of the table left
// empty and the library closed again, so that the next call tries again. The reason is
// the loader's own when the library cannot be loaded, and "SONAME: no function NAME of
// version VERSION" for the first function it lacks. A file in the library's place that
// is no regular file (a FIFO, a device) is a failed load, never a wait.
int load_library_once(library_load &load, const char *soname, const library_function *functions, size_t count,
                      char *error, size_t size);

// Defines a loaded library's table from its list macro (X(name, version) per entry): the
// pointers sym_name, and int load_function(char *error, size_t size), which loads soname
// and fills them (load_library_once).
#define ONDRELA_DEFINE_LOADED_LIBRARY(LIST, load_function, soname)                                         \
    LIST(ONDRELA_DEFINE_LIBRARY_FUNCTION)                                                                   \
    namespace {                                                                                             \
    constexpr library_function load_function##_table[] = {LIST(ONDRELA_LIBRARY_FUNCTION_ENTRY)};           \
    library_load load_function##_state;                                                                     \
    }                                                                                                       \
    int load_function(char *error, size_t size)                                                             \
    {                                                                                                       \
        return load_library_once(load_function##_state, soname, load_function##_table,                      \
                                 sizeof load_function##_table / sizeof load_function##_table[0], error, size); \
    }

// The journal library, loaded when the log window first reads the journal rather than
// with the program: line mode, --once and the status screen never pay for it. Its
// functions are called through the table below (sym_sd_journal_open(...)), which
// load_journal_library fills; the package still depends on the library, so a node has it.
#pragma once

#include <cstddef>
#include <systemd/sd-journal.h>

// Every function of the journal library the console calls, with the symbol version the
// library publishes it under (objdump -T /lib/x86_64-linux-gnu/libsystemd.so.0): the
// version the linker would have bound, so a library of another interface fails to load.
#define ONDRELA_JOURNAL_FUNCTIONS(X)                    \
    X(sd_journal_open, "LIBSYSTEMD_209")                \
    X(sd_journal_close, "LIBSYSTEMD_209")               \
    X(sd_journal_seek_tail, "LIBSYSTEMD_209")           \
    X(sd_journal_previous, "LIBSYSTEMD_209")            \
    X(sd_journal_get_data, "LIBSYSTEMD_209")            \
    X(sd_journal_get_realtime_usec, "LIBSYSTEMD_209")   \
    X(sd_journal_get_monotonic_usec, "LIBSYSTEMD_209")  \
    X(sd_journal_get_cursor, "LIBSYSTEMD_209")          \
    X(sd_journal_test_cursor, "LIBSYSTEMD_209")         \
    X(sd_journal_set_data_threshold, "LIBSYSTEMD_209")

#define ONDRELA_DECLARE_SYMBOL(name, version) extern decltype(&::name) sym_##name;
ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_DECLARE_SYMBOL)
#undef ONDRELA_DECLARE_SYMBOL

// Loads the library and fills the table; 1 when every function is there at its version.
// Otherwise 0, with the reason in error (size may be 0: the loader's words, or the
// library's soname and the function it lacks with the version), and the table stays
// empty. A load that succeeded is kept; after a failure the next call tries again. A
// program that opens a journal itself (a test, a benchmark) calls it before handing the
// journal to this library.
int load_journal_library(char *error, size_t size);

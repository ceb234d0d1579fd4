// The journal library, loaded when the log window first reads the journal rather than
// with the program: line mode, --once and the status screen never pay for it. Its
// functions are called through the table below (sym_sd_journal_open(...)), which
// load_journal_library fills; the package still depends on the library, so a node has it.
#pragma once

#include <cstddef>
#include <systemd/sd-journal.h>

// Every function of the journal library the console calls.
#define ONDRELA_JOURNAL_FUNCTIONS(X)                                                                                  \
    X(sd_journal_open) X(sd_journal_close) X(sd_journal_seek_tail) X(sd_journal_previous) X(sd_journal_get_data)     \
    X(sd_journal_get_realtime_usec) X(sd_journal_get_monotonic_usec) X(sd_journal_get_cursor)                        \
    X(sd_journal_test_cursor) X(sd_journal_set_data_threshold)

#define ONDRELA_DECLARE_SYMBOL(name) extern decltype(&::name) sym_##name;
ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_DECLARE_SYMBOL)
#undef ONDRELA_DECLARE_SYMBOL

// Loads the library and fills the table; 1 when every function is there. Otherwise 0,
// with the loader's reason in error (size may be 0), and the table stays empty. The
// first call decides; later ones answer the same. A program that opens a journal itself
// (a test, a benchmark) calls it before handing the journal to this library.
int load_journal_library(char *error, size_t size);

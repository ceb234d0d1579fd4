// The terminal layer the screen library draws with, for what the screen library does not
// offer itself: repainting chosen rows (so a full repaint can go out a few rows at a
// time), counting the bytes it sent (so the console knows how long the line is busy with
// them), clearing the screen without sending the cleared screen at once (so the first
// frame goes out once, not as a background and then the window over it), and leaving the
// hidden cursor where the last changed cell left it (a refresh ends with a move to the
// library's current position, 8 bytes after a change of one cell). Loaded after the screen library, which has it loaded already.
#pragma once

#include <cstddef>
#include <slang.h>

// Every symbol the console uses, with the version the library publishes it under.
#define ONDRELA_SLANG_SYMBOLS(X)         \
    X(SLsmg_erase_eos, "SLANG2")         \
    X(SLsmg_get_column, "SLANG2")        \
    X(SLsmg_get_row, "SLANG2")           \
    X(SLsmg_gotorc, "SLANG2")            \
    X(SLsmg_set_color, "SLANG2")         \
    X(SLsmg_touch_lines, "SLANG2")       \
    X(SLtt_Num_Chars_Output, "SLANG2")

#define ONDRELA_DECLARE_SYMBOL(name, version) extern decltype(&::name) sym_##name;
ONDRELA_SLANG_SYMBOLS(ONDRELA_DECLARE_SYMBOL)
#undef ONDRELA_DECLARE_SYMBOL

// Loads the library and fills the table; 1 when every symbol is there at its version,
// else 0 with the reason in error, and the table left empty.
int load_slang_library(char *error, size_t size);

// Whether the table is filled.
bool slang_library_loaded();

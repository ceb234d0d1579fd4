// The modal, scrollable text window of the full screen: the help page (F1) and the
// diagnostics page (F2), each closed by its own key or Escape.
#pragma once

#include <cstddef>

#include "diagnostics.h"
#include "screen_session.h"

inline constexpr int text_page_escape_key = 27;
// Room for the longest page, the diagnostics report whole; a longer text is cut.
inline constexpr size_t text_page_capacity = diagnostics_report_capacity;

// 41 lines separated by single line feeds, without one after the last.
extern const char help_page_text[];

// Copies text for a textbox: printable ASCII and line feeds stay, TAB and CR become
// blanks, every other byte is dropped; cut to size - 1 characters and NUL-terminated.
void clean_page_text(char *destination, size_t size, const char *text);

// Shows text in a 72x19 window titled title until back_key or Escape is pressed (closed),
// the terminal takes another size (relayout), a stop is requested or the form fails;
// then restores what the window covered.
window_end show_text_page(screen_session &session, const char *title, const char *text, int back_key,
                          const char *help_line);

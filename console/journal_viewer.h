// The F3 window: recent journal entries of the Ondrela services, wrapped to the list's
// width, re-read once a second and following the newest line until the operator scrolls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <systemd/sd-journal.h>

inline constexpr size_t journal_page_slots = 128;
inline constexpr int journal_entries_examined = 2048;
inline constexpr size_t journal_line_width = 68;
inline constexpr std::string_view journal_source_prefix = "vorn-ondrela-";

struct journal_entry {
    char text[384];
    char *cursor;  // from sd_journal_get_cursor, owned by the page, released with free()
    uint32_t first_key;
    uint32_t line_count;
    unsigned char cursor_matched;
};

// A ring of the newest shown entries: slots start, start + 1, ... (mod 128), oldest first.
struct journal_page {
    journal_entry entries[journal_page_slots];
    uint32_t count;
    uint32_t start;
};

// Reads field of the current entry into destination, cleaned by the printable rule (TAB,
// LF and CR as blanks, other bytes outside 0x20..0x7E dropped). 1 when the field is
// present and well formed; 0 otherwise, leaving destination untouched.
int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size);

// The cleaning step of read_journal_field on its own: copies the counted value into
// destination (size > 0) by the printable rule, cut to size - 1 characters, NUL-terminated.
// A NUL byte inside the value is an ordinary byte and is dropped.
void clean_journal_value(std::string_view value, char *destination, size_t size);

// Takes the next list line off rest: the whole rest when it fits 68 columns, else up to
// the last blank within reach (or a hard cut at 68), without trailing blanks. Drops the
// line and the blanks after it from rest.
std::string_view take_wrapped_line(std::string_view &rest);

// Calls emit(line) for each list line of one entry text; an empty text is one empty line.
template <typename Emit>
void for_each_wrapped_line(std::string_view text, Emit &&emit)
{
    if (text.empty()) {
        emit(std::string_view());
        return;
    }
    while (!text.empty())
        emit(take_wrapped_line(text));
}

// Fills the zeroed page from an open journal: the matching entries among the newest
// 2048, at most the newest 128, or one status message. An entry whose cursor matches
// anchor_cursor (may be null) is marked. The journal stays open.
void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page);

// The same on the local system journal, opened and closed within the call.
void load_journal(const char *anchor_cursor, journal_page *page);

// Frees every slot's cursor and clears the pointers.
void release_page_cursors(journal_page *page);

// Shows the viewer until F3 or Escape (or a form error, or a stop request); the screen
// under it is restored on return.
void show_journal();

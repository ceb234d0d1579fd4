// A page of recent journal entries of the Ondrela services, loaded from the local system
// journal with every field cleaned, and the rule that wraps an entry's text into list
// lines. What the log window shows, without drawing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include "journal_library.h"

inline constexpr size_t journal_page_slots = 128;
inline constexpr int journal_entries_examined = 2048;
inline constexpr size_t journal_line_width = 68;
inline constexpr std::string_view journal_source_prefix = "vorn-ondrela-";

struct journal_entry {
    char text[384];
    char *cursor;  // from sd_journal_get_cursor, owned by the page, released with free()
    uint32_t first_key;   // the list key of the entry's first line, set by the view
    uint32_t line_count;  // how many list lines the view gave the entry
    unsigned char cursor_matched;
};

// A ring of the newest shown entries: slots start, start + 1, ... (mod 128), oldest first.
struct journal_page {
    journal_entry entries[journal_page_slots];
    uint32_t count;
    uint32_t start;
};

// The index-th shown entry, oldest first.
inline journal_entry &page_entry(journal_page &page, uint32_t index)
{
    return page.entries[(page.start + index) % journal_page_slots];
}

struct journal_closer {
    void operator()(sd_journal *journal) const { sym_sd_journal_close(journal); }
};
using unique_journal = std::unique_ptr<sd_journal, journal_closer>;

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
// anchor_cursor (may be null) is marked. The journal stays open. Needs the journal
// library loaded (load_journal_library), as everything here that takes a journal does.
void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page);

// The same on the local system journal, opened and closed within the call; the journal
// library is loaded on the first call, and a page without it says why.
void load_journal(const char *anchor_cursor, journal_page *page);

// Frees every slot's cursor and clears the pointers.
void release_page_cursors(journal_page *page);

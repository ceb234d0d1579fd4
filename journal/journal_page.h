// A page of recent journal entries of the Ondrela services, loaded from the local system
// journal with every field cleaned: what the log window lists, without its layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include "journal_library.h"

inline constexpr size_t journal_page_slots = 128;
inline constexpr int journal_entries_examined = 2048;
inline constexpr std::string_view journal_source_prefix = "vorn-ondrela-";
// Of every field only the first 1024 bytes of its value are looked at: a shown field needs
// at most 255 printable characters, and a unit name is never longer than 255 bytes. A
// value of hostile kilobytes then costs no more than an ordinary one.
inline constexpr size_t journal_field_bytes_examined = 1024;

struct journal_cursor_free {
    void operator()(char *cursor) const { free(cursor); }
};
// An entry's cursor string (from sd_journal_get_cursor), owned by its entry: freed when
// the entry is filled again, cleared or goes, and handed on when the entry moves.
using journal_cursor = std::unique_ptr<char, journal_cursor_free>;

struct journal_entry {
    char text[384];
    journal_cursor cursor;
    bool cursor_matched;
};

// A ring of the newest shown entries: slots start, start + 1, ... (mod 128), oldest first.
struct journal_page {
    journal_entry entries[journal_page_slots];
    uint32_t count;
    uint32_t start;
};

// Empties page: no entries, every text empty and every cursor freed.
void clear_journal_page(journal_page *page);

// Moves every entry of from into to, whose own cursors are freed; from is left empty.
void move_journal_page(journal_page *to, journal_page *from);

// The index-th shown entry, oldest first.
inline journal_entry &page_entry(journal_page &page, uint32_t index)
{
    return page.entries[(page.start + index) % journal_page_slots];
}

inline const journal_entry &page_entry(const journal_page &page, uint32_t index)
{
    return page.entries[(page.start + index) % journal_page_slots];
}

// What tells one journal entry from another across loads of the same journal, read from
// the entry itself without reading a field or making a cursor string.
struct journal_entry_key {
    uint64_t realtime_usec;
    uint64_t monotonic_usec;
    sd_id128_t boot_id;
};

// Twice the entries one load examines, so that a set is never more than half full.
inline constexpr size_t journal_decision_slots = 2 * journal_entries_examined;

// The keys of the entries one load passed over; an open-addressed set (empty slots are zero).
struct journal_passed_over {
    journal_entry_key keys[journal_decision_slots];
    uint32_t count;
};

// The entries that the last two loads of one journal passed over (not an entry of ours, or
// without a message), so that a load decides each entry once and passes over a known one
// by its key alone. An entry's fields never change, so neither does the decision. Only
// "not shown" is remembered: a shown entry is read anyway, and deciding it again keeps an
// entry that merely shares another's key from ever being shown on that one's word. A key
// not seen for a whole load is forgotten with the older set. Zero it before the first load.
struct journal_decisions {
    journal_passed_over sets[2];
    uint32_t current;  // the set this load fills; the other is the load before
};

struct journal_closer {
    void operator()(sd_journal *journal) const { sym_sd_journal_close(journal); }
};
using unique_journal = std::unique_ptr<sd_journal, journal_closer>;

// Reads field of the current entry into destination, cleaned by the printable rule (TAB,
// LF and CR as blanks, other bytes outside 0x20..0x7E dropped), from the first 1024 bytes
// of its value. 1 when the field is present and well formed; 0 otherwise, leaving
// destination untouched.
int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size);

// The cleaning step of read_journal_field on its own: copies the counted value into
// destination (size > 0) by the printable rule, cut to size - 1 characters, NUL-terminated.
// A NUL byte inside the value is an ordinary byte and is dropped.
void clean_journal_value(std::string_view value, char *destination, size_t size);

// Fills the empty page from an open journal: the entries of the Ondrela services among
// the newest 2048, at most the newest 128, or one status message. An entry is ours by the
// fields the journal itself adds, which no client can set: its unit (_SYSTEMD_UNIT) is a
// vorn-ondrela-*.service, or it is systemd's own (_PID 1, _UID 0) about a unit whose name
// (UNIT) starts with the prefix. The console's own unit (vorn-ondrela-console@*.service)
// also runs the maintenance shell and whatever the operator starts there, so of its
// entries only those of this very process (_PID) are ours. The source column shows the
// identifier, else the unit; it selects nothing. An entry whose cursor matches
// anchor_cursor (may be null) is marked. With decisions (may be null) the entries passed
// over in the last loads of the same journal are skipped by their key, and this load's
// are remembered. The journal stays open; its data threshold is set to what is examined.
// Needs the journal library loaded (load_journal_library), as everything here that takes
// a journal does.
void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page,
                       journal_decisions *decisions = nullptr);

// The same on the local system journal, opened and closed within the call, with the
// process's own memory of its decisions (the system journal is one journal for the
// console's whole life); the journal library is loaded on the first call, and a page
// without it says why.
void load_journal(const char *anchor_cursor, journal_page *page);



#include "journal_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "journal_library.h"
#include "text_rules.h"

namespace {

constexpr const char *no_entries_message = "No Ondrela journal entries are available.";

void set_status_message(journal_page *page, const char *message)
{
    format_text(page->entries[0].text, sizeof page->entries[0].text, "%s", message);
    page->count = 1;
    page->start = 0;
}

// The texts of one kept entry.
struct entry_scratch {
    char time[16] = "--:--:--";
    char unit[128] = {};
    char identifier[128] = {};
    char source[96] = {};
    char message[256] = {};
};

// The value of field in the current entry as the journal holds it (counted, not
// cleaned), or false when the field is absent or malformed.
bool raw_journal_field(sd_journal *journal, std::string_view field, std::string_view *value)
{
    const void *data = nullptr;
    size_t length = 0;
    if (sym_sd_journal_get_data(journal, field.data(), &data, &length) < 0)
        return false;
    std::string_view entry(static_cast<const char *>(data), length);
    if (entry.size() <= field.size() || !entry.starts_with(field) || entry[field.size()] != '=')
        return false;
    *value = drop_front(entry, field.size() + 1);
    return true;
}

// Whether the value, once cleaned by the printable rule, begins with the services'
// prefix; only as many bytes are looked at as it takes to know, and nothing is copied.
bool cleaned_starts_with_source_prefix(std::string_view raw)
{
    size_t matched = 0;
    for (unsigned char byte : raw) {
        unsigned char kept = printable_form(byte);
        if (!kept)
            continue;
        if (kept != static_cast<unsigned char>(journal_source_prefix[matched]))
            return false;
        if (++matched == journal_source_prefix.size())
            return true;
    }
    return false;
}

// "%s %-24.24s %s" of the time, the source and the message, written out directly.
void compose_entry_text(char (&text)[384], const char *time_text, std::string_view source, const char *message)
{
    constexpr size_t source_width = 24;
    size_t length = 0;
    auto append = [&](std::string_view part) {
        size_t take = std::min(part.size(), sizeof text - 1 - length);
        memcpy(text + length, part.data(), take);
        length += take;
    };
    append(time_text);
    append(" ");
    source = source.substr(0, source_width);
    append(source);
    for (size_t pad = source.size(); pad < source_width; ++pad)
        append(" ");
    append(" ");
    append(message);
    text[length] = '\0';
}

void read_entry_time(sd_journal *journal, char (&time_text)[16])
{
    uint64_t microseconds = 0;
    if (sym_sd_journal_get_realtime_usec(journal, &microseconds) < 0)
        return;
    time_t seconds = static_cast<time_t>(microseconds / 1000000);
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return;
    char formatted[16];
    if (strftime(formatted, sizeof formatted, "%H:%M:%S", &local) > 0)
        memcpy(time_text, formatted, sizeof formatted);
}

// Fills slot from the current entry when it belongs to an Ondrela service and has a
// message; false leaves the slot as it was. Another program's entry is told apart by the
// first bytes of its two names, before anything is copied or cleaned.
bool examine_entry(sd_journal *journal, const char *anchor_cursor, journal_entry &slot)
{
    std::string_view unit, identifier;
    bool has_unit = raw_journal_field(journal, "_SYSTEMD_UNIT", &unit);
    bool has_identifier = raw_journal_field(journal, "SYSLOG_IDENTIFIER", &identifier);
    if (!(has_unit && cleaned_starts_with_source_prefix(unit)) &&
        !(has_identifier && cleaned_starts_with_source_prefix(identifier)))
        return false;
    entry_scratch scratch;
    if (has_identifier)
        clean_journal_value(identifier, scratch.identifier, sizeof scratch.identifier);
    if (!scratch.identifier[0] && has_unit)
        clean_journal_value(unit, scratch.unit, sizeof scratch.unit);
    format_text(scratch.source, sizeof scratch.source, "%s",
                scratch.identifier[0] ? scratch.identifier : scratch.unit);
    if (!read_journal_field(journal, "MESSAGE", scratch.message, sizeof scratch.message))
        return false;
    read_entry_time(journal, scratch.time);

    free(slot.cursor);
    slot.cursor = nullptr;
    char *cursor = nullptr;
    if (sym_sd_journal_get_cursor(journal, &cursor) >= 0)
        slot.cursor = cursor;
    slot.cursor_matched = anchor_cursor && sym_sd_journal_test_cursor(journal, anchor_cursor) > 0;
    compose_entry_text(slot.text, scratch.time, scratch.source, scratch.message);
    return true;
}

}  // namespace

int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size)
{
    std::string_view value;
    if (size == 0 || !raw_journal_field(journal, field, &value))
        return 0;
    clean_journal_value(value, destination, size);
    return 1;
}

void clean_journal_value(std::string_view value, char *destination, size_t size)
{
    copy_printable(destination, size, value);
}

std::string_view take_wrapped_line(std::string_view &rest)
{
    std::string_view line = rest;
    if (rest.size() > journal_line_width) {
        size_t blank = rest.find_last_of(' ', journal_line_width);
        size_t length = blank != std::string_view::npos && blank > 0 ? blank : journal_line_width;
        line = rest.substr(0, length);
    }
    rest.remove_prefix(line.size());
    size_t first_kept = rest.find_first_not_of(' ');
    rest.remove_prefix(first_kept == std::string_view::npos ? rest.size() : first_kept);
    size_t last_kept = line.find_last_not_of(' ');
    return line.substr(0, last_kept == std::string_view::npos ? 0 : last_kept + 1);
}

void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page)
{
    // From the newest entry back: the newest 128 matches among the newest 2048 entries are
    // the same whichever way they are walked, and walking back they are complete once 128
    // are kept, so nothing older is examined and no cursor is taken for an entry that a
    // newer one would push out. The slots fill from the last one down, so the page still
    // runs oldest first.
    sym_sd_journal_seek_tail(journal);
    uint32_t kept = 0;
    for (int examined = 0; examined < journal_entries_examined && kept < journal_page_slots; ++examined) {
        if (sym_sd_journal_previous(journal) <= 0)
            break;
        if (examine_entry(journal, anchor_cursor, page->entries[journal_page_slots - 1 - kept]))
            ++kept;
    }
    if (kept == 0) {
        set_status_message(page, no_entries_message);
        return;
    }
    // A page of fewer than 128 starts at slot 0; the slots left behind are cleared, so no
    // cursor has two owners.
    uint32_t first = static_cast<uint32_t>(journal_page_slots - kept);
    if (first > 0) {
        memmove(&page->entries[0], &page->entries[first], kept * sizeof page->entries[0]);
        memset(&page->entries[kept], 0, first * sizeof page->entries[0]);
    }
    page->count = kept;
    page->start = 0;
}

void load_journal(const char *anchor_cursor, journal_page *page)
{
    char message[384];
    char reason[256];
    // Without the journal library there is nothing to read; the window says why.
    if (!load_journal_library(reason, sizeof reason)) {
        format_text(message, sizeof message, "Ondrela journal is unavailable: %s", reason);
        set_status_message(page, message);
        return;
    }
    sd_journal *opened = nullptr;
    int result = sym_sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM);
    if (result < 0) {
        format_text(message, sizeof message, "Ondrela journal is unavailable: %s", strerror(-result));
        set_status_message(page, message);
        return;
    }
    unique_journal journal(opened);
    load_journal_page(journal.get(), anchor_cursor, page);
}

void release_page_cursors(journal_page *page)
{
    for (journal_entry &entry : page->entries) {
        free(entry.cursor);
        entry.cursor = nullptr;
    }
}

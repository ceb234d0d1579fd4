#include "journal_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text_rules.h"

namespace {

constexpr const char *no_entries_message = "No Ondrela journal entries are available.";

bool has_source_prefix(const char *name)
{
    return std::string_view(name).starts_with(journal_source_prefix);
}

void set_status_message(journal_page *page, const char *message)
{
    format_text(page->entries[0].text, sizeof page->entries[0].text, "%s", message);
    page->count = 1;
    page->start = 0;
}

// The texts of one examined entry, reset before each.
struct entry_scratch {
    char time[16] = "--:--:--";
    char unit[128] = {};
    char identifier[128] = {};
    char source[96] = {};
    char message[256] = {};
};

void read_entry_time(sd_journal *journal, char (&time_text)[16])
{
    uint64_t microseconds = 0;
    if (sd_journal_get_realtime_usec(journal, &microseconds) < 0)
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
// message; false leaves the slot as it was.
bool examine_entry(sd_journal *journal, const char *anchor_cursor, journal_entry &slot)
{
    entry_scratch scratch;
    read_journal_field(journal, "_SYSTEMD_UNIT", scratch.unit, sizeof scratch.unit);
    read_journal_field(journal, "SYSLOG_IDENTIFIER", scratch.identifier, sizeof scratch.identifier);
    if (!has_source_prefix(scratch.unit) && !has_source_prefix(scratch.identifier))
        return false;
    format_text(scratch.source, sizeof scratch.source, "%s",
                scratch.identifier[0] ? scratch.identifier : scratch.unit);
    if (!read_journal_field(journal, "MESSAGE", scratch.message, sizeof scratch.message))
        return false;
    read_entry_time(journal, scratch.time);

    free(slot.cursor);
    slot.cursor = nullptr;
    char *cursor = nullptr;
    if (sd_journal_get_cursor(journal, &cursor) >= 0)
        slot.cursor = cursor;
    slot.cursor_matched = anchor_cursor && sd_journal_test_cursor(journal, anchor_cursor) > 0;
    snprintf(slot.text, sizeof slot.text, "%s %-24.24s %s", scratch.time, scratch.source, scratch.message);
    return true;
}

}  // namespace

int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size)
{
    const void *data = nullptr;
    size_t length = 0;
    if (size == 0 || sd_journal_get_data(journal, field, &data, &length) < 0)
        return 0;
    std::string_view name(field);
    std::string_view entry(static_cast<const char *>(data), length);
    if (entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '=')
        return 0;
    clean_journal_value(entry.substr(name.size() + 1), destination, size);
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
    sd_journal_seek_tail(journal);
    if (sd_journal_previous_skip(journal, journal_entries_examined) <= 0) {
        set_status_message(page, no_entries_message);
        return;
    }
    uint32_t kept = 0;
    uint32_t slot = 0;
    do {
        if (examine_entry(journal, anchor_cursor, page->entries[slot])) {
            ++kept;
            slot = (slot + 1) % journal_page_slots;
        }
    } while (sd_journal_next(journal) > 0);

    if (kept == 0) {
        set_status_message(page, no_entries_message);
        return;
    }
    page->count = std::min<uint32_t>(kept, journal_page_slots);
    page->start = kept >= journal_page_slots ? slot : 0;
}

void load_journal(const char *anchor_cursor, journal_page *page)
{
    sd_journal *opened = nullptr;
    int result = sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM);
    if (result < 0) {
        char message[384];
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

#include "journal_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "journal_library.h"
#include "text_rules.h"

namespace {

constexpr const char *no_entries_message = "No Ondrela journal entries are available.";

void clear_entry(journal_entry &entry)
{
    entry.text[0] = '\0';
    entry.cursor.reset();
    entry.cursor_matched = false;
}

// The entry moves with its cursor; from is left empty.
void move_entry(journal_entry &to, journal_entry &from)
{
    memcpy(to.text, from.text, sizeof to.text);
    to.cursor = std::move(from.cursor);
    to.cursor_matched = from.cursor_matched;
    clear_entry(from);
}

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

// How a field of the current entry read: a failure is not an answer about the entry, so
// nothing is remembered from it.
enum class field_read { present, absent, failed };

// The value of field in the current entry as the journal holds it (counted, not cleaned),
// cut to the bytes examined. A malformed field counts as absent.
field_read raw_journal_field(sd_journal *journal, std::string_view field, std::string_view *value)
{
    const void *data = nullptr;
    size_t length = 0;
    int result = sym_sd_journal_get_data(journal, field.data(), &data, &length);
    if (result == -ENOENT)
        return field_read::absent;
    if (result < 0)
        return field_read::failed;
    std::string_view entry(static_cast<const char *>(data), length);
    if (entry.size() <= field.size() || !has_prefix(entry, field) || entry[field.size()] != '=')
        return field_read::absent;
    std::string_view whole = drop_front(entry, field.size() + 1);
    *value = std::string_view(whole.data(), std::min(whole.size(), journal_field_bytes_examined));
    return field_read::present;
}

// Whether the current entry is one of ours, as far as the journal could tell.
enum class verdict { ours, not_ours, unknown };

verdict field_equals(sd_journal *journal, std::string_view field, std::string_view expected)
{
    std::string_view value;
    switch (raw_journal_field(journal, field, &value)) {
    case field_read::present:
        return value == expected ? verdict::ours : verdict::not_ours;
    case field_read::absent:
        return verdict::not_ours;
    case field_read::failed:
        break;
    }
    return verdict::unknown;
}


constexpr std::string_view service_suffix = ".service";
constexpr std::string_view console_unit_template = "vorn-ondrela-console@";
constexpr std::string_view console_unit = "vorn-ondrela-console.service";

// Unit names are compared as the journal wrote them: it names units only by valid names,
// which hold no byte the printable rule would change.
bool is_ondrela_service(std::string_view unit)
{
    return unit.size() >= journal_source_prefix.size() + service_suffix.size() &&
           has_prefix(unit, journal_source_prefix) && has_suffix(unit, service_suffix);
}

bool is_console_unit(std::string_view unit)
{
    return has_prefix(unit, console_unit_template) || unit == console_unit;
}

// The decision on the current entry by the fields the journal adds to every entry from
// what the kernel tells it about the sender; a client sets none of them. own_pid is this
// process's id in decimal, as the journal writes _PID.
verdict select_by_origin(sd_journal *journal, std::string_view own_pid)
{
    std::string_view unit;
    field_read unit_read = raw_journal_field(journal, "_SYSTEMD_UNIT", &unit);
    if (unit_read == field_read::failed)
        return verdict::unknown;
    if (unit_read == field_read::present && is_ondrela_service(unit)) {
        // The maintenance shell and what runs in it share the console's unit; the console
        // itself writes only from its own process.
        if (is_console_unit(unit))
            return field_equals(journal, "_PID", own_pid);
        return verdict::ours;
    }
    // systemd's own lines about an Ondrela unit name it in UNIT: a service that dies
    // cannot say so itself, and its end shows only there.
    // Most entries are another program's: its _PID alone says so, before _UID is read.
    verdict from_pid_1 = field_equals(journal, "_PID", "1");
    if (from_pid_1 != verdict::ours)
        return from_pid_1;
    verdict from_root = field_equals(journal, "_UID", "0");
    if (from_root != verdict::ours)
        return from_root;
    std::string_view about_unit;
    switch (raw_journal_field(journal, "UNIT", &about_unit)) {
    case field_read::present:
        return has_prefix(about_unit, journal_source_prefix) ? verdict::ours : verdict::not_ours;
    case field_read::absent:
        return verdict::not_ours;
    case field_read::failed:
        break;
    }
    return verdict::unknown;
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
    source = keep_front(source, source_width);
    append(source);
    for (size_t pad = source.size(); pad < source_width; ++pad)
        append(" ");
    append(" ");
    append(message);
    text[length] = '\0';
}

void format_entry_time(uint64_t microseconds, char (&time_text)[16])
{
    time_t seconds = static_cast<time_t>(microseconds / 1000000);
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return;
    char formatted[16];
    if (strftime(formatted, sizeof formatted, "%H:%M:%S", &local) > 0)
        memcpy(time_text, formatted, sizeof formatted);
}

// Fills slot from the current entry when it is one of ours and has a message; otherwise
// the slot stays as it was. Nothing is copied or cleaned before the entry is known to be
// ours.
verdict examine_entry(sd_journal *journal, std::string_view own_pid, const char *anchor_cursor, journal_entry &slot)
{
    verdict origin = select_by_origin(journal, own_pid);
    if (origin != verdict::ours)
        return origin;
    entry_scratch scratch;
    std::string_view message;
    switch (raw_journal_field(journal, "MESSAGE", &message)) {
    case field_read::present:
        clean_journal_value(message, scratch.message, sizeof scratch.message);
        break;
    case field_read::absent:
        return verdict::not_ours;
    case field_read::failed:
        return verdict::unknown;
    }
    // Each read may move the journal's window, so every value is copied before the next.
    read_journal_field(journal, "SYSLOG_IDENTIFIER", scratch.identifier, sizeof scratch.identifier);
    if (!scratch.identifier[0])
        read_journal_field(journal, "_SYSTEMD_UNIT", scratch.unit, sizeof scratch.unit);
    format_text(scratch.source, sizeof scratch.source, "%s",
                scratch.identifier[0] ? scratch.identifier : scratch.unit);
    uint64_t microseconds = 0;
    if (sym_sd_journal_get_realtime_usec(journal, &microseconds) >= 0)
        format_entry_time(microseconds, scratch.time);

    char *cursor = nullptr;
    slot.cursor.reset(sym_sd_journal_get_cursor(journal, &cursor) >= 0 ? cursor : nullptr);
    slot.cursor_matched = anchor_cursor && sym_sd_journal_test_cursor(journal, anchor_cursor) > 0;
    compose_entry_text(slot.text, scratch.time, scratch.source, scratch.message);
    return verdict::ours;
}

// The current entry's key; false when the journal cannot give it (then nothing is
// remembered of the entry).
bool read_entry_key(sd_journal *journal, journal_entry_key *key)
{
    *key = {};
    return sym_sd_journal_get_realtime_usec(journal, &key->realtime_usec) >= 0 &&
           sym_sd_journal_get_monotonic_usec(journal, &key->monotonic_usec, &key->boot_id) >= 0 &&
           (key->realtime_usec != 0 || key->monotonic_usec != 0);
}

bool same_key(const journal_entry_key &a, const journal_entry_key &b)
{
    return a.realtime_usec == b.realtime_usec && a.monotonic_usec == b.monotonic_usec &&
           memcmp(&a.boot_id, &b.boot_id, sizeof a.boot_id) == 0;
}

size_t first_slot(const journal_entry_key &key)
{
    uint64_t boot_halves[2];
    memcpy(boot_halves, &key.boot_id, sizeof boot_halves);
    uint64_t mixed = (key.realtime_usec ^ (key.monotonic_usec * 0x9e3779b97f4a7c15ULL) ^ boot_halves[0] ^
                      boot_halves[1]) * 0xff51afd7ed558ccdULL;
    return static_cast<size_t>(mixed >> 40) % journal_decision_slots;
}

// The slot that holds key, or else the empty slot where it belongs (a set is never full).
journal_entry_key &slot_for(journal_passed_over &set, const journal_entry_key &key)
{
    for (size_t slot = first_slot(key);; slot = (slot + 1) % journal_decision_slots) {
        journal_entry_key &held = set.keys[slot];
        if (same_key(held, key) || (held.realtime_usec == 0 && held.monotonic_usec == 0))
            return held;
    }
}

void remember_passed_over(journal_passed_over &set, const journal_entry_key &key)
{
    // One load examines at most half the slots, so this holds unless a caller reuses a set.
    if (set.count >= journal_decision_slots / 2)
        return;
    journal_entry_key &slot = slot_for(set, key);
    if (!same_key(slot, key)) {
        slot = key;
        ++set.count;
    }
}

// Whether an earlier load passed over the entry of key; one known from the load before
// is carried into this load's set, so it stays known while it stays in the window.
bool was_passed_over(journal_decisions &decisions, const journal_entry_key &key)
{
    journal_passed_over &current = decisions.sets[decisions.current];
    if (same_key(slot_for(current, key), key))
        return true;
    if (!same_key(slot_for(decisions.sets[1 - decisions.current], key), key))
        return false;
    remember_passed_over(current, key);
    return true;
}

// A new load starts an empty set; the last load's becomes the one before, and the set of
// the load before that, with every key not seen since, is dropped.
void start_load(journal_decisions &decisions)
{
    decisions.current = 1 - decisions.current;
    journal_passed_over &fresh = decisions.sets[decisions.current];
    memset(&fresh, 0, sizeof fresh);
}

// The console reads one journal, the system's, for its whole life.
journal_decisions system_journal_decisions;

}  // namespace

int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size)
{
    std::string_view value;
    if (size == 0 || raw_journal_field(journal, field, &value) != field_read::present)
        return 0;
    clean_journal_value(value, destination, size);
    return 1;
}

void clean_journal_value(std::string_view value, char *destination, size_t size)
{
    copy_printable(destination, size, value);
}

void clear_journal_page(journal_page *page)
{
    for (journal_entry &entry : page->entries)
        clear_entry(entry);
    page->count = 0;
    page->start = 0;
}

void move_journal_page(journal_page *to, journal_page *from)
{
    for (size_t i = 0; i < journal_page_slots; ++i)
        move_entry(to->entries[i], from->entries[i]);
    to->count = from->count;
    to->start = from->start;
    from->count = 0;
    from->start = 0;
}

void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page,
                       journal_decisions *decisions)
{
    // The longest field name read, its '=' and the bytes examined: a compressed value is
    // not unpacked further than that.
    constexpr size_t longest_field_name = sizeof "SYSLOG_IDENTIFIER";
    sym_sd_journal_set_data_threshold(journal, longest_field_name + journal_field_bytes_examined);
    char own_pid[16];
    format_text(own_pid, sizeof own_pid, "%d", static_cast<int>(getpid()));
    if (decisions)
        start_load(*decisions);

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
        journal_entry_key key;
        bool has_key = decisions && read_entry_key(journal, &key);
        if (has_key && was_passed_over(*decisions, key))
            continue;
        verdict decided = examine_entry(journal, own_pid, anchor_cursor, page->entries[journal_page_slots - 1 - kept]);
        if (decided == verdict::ours)
            ++kept;
        else if (decided == verdict::not_ours && has_key)
            remember_passed_over(decisions->sets[decisions->current], key);
    }
    if (kept == 0) {
        set_status_message(page, no_entries_message);
        return;
    }
    // A page of fewer than 128 starts at slot 0; each entry moves down with its cursor,
    // and the slots left behind are emptied.
    uint32_t first = static_cast<uint32_t>(journal_page_slots - kept);
    for (uint32_t i = 0; first > 0 && i < kept; ++i)
        move_entry(page->entries[i], page->entries[first + i]);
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
    load_journal_page(journal.get(), anchor_cursor, page, &system_journal_decisions);
}


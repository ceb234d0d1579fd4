/*
 * Keeps a window of recent journal entries current by rebuilding its list on each pass of one
 * loop. A pass notes the selected line of the shown page, loads a fresh page, renders it with new
 * line keys, picks the selection again and waits for a key or the timer. Keys hold only for the
 * page they were rendered from, so a selection crosses passes as an entry cursor plus a line
 * offset. The cursors loaded into one page pass to the shown page, which frees them.
 */
#include "journal_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "newt_handles.h"
#include "screen_repaint.h"
#include "stop_signal.h"
#include "text_rules.h"

namespace {

constexpr const char *no_entries_message = "No Ondrela journal entries are available.";
constexpr const char *viewer_help_line = " F3 Back   Esc Back   Up/Down Scroll   End Follow";
constexpr int escape_key = 27;
constexpr uint32_t page_step = 16;
// newt's listbox gives three of its columns to the scroll bar; the lines need all 68.
constexpr int list_width = static_cast<int>(journal_line_width) + 3;

bool has_source_prefix(const char *name)
{
    return std::string_view(name).starts_with(journal_source_prefix);
}

// Needs a zeroed page: slot 0 then has no cursor and no match mark, so the message cannot become
// an anchor and leaves nothing to free.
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

// Any failure leaves time_text as it came in, so the entry is still listed, under --:--:--.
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
    // The fields go to scratch first, because a refused entry must not disturb the slot: in a full
    // ring it still holds an entry to be shown.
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

    // Once more than 128 entries match, the slot is being reused and its old cursor would leak.
    free(slot.cursor);
    slot.cursor = nullptr;
    char *cursor = nullptr;
    if (sd_journal_get_cursor(journal, &cursor) >= 0)
        slot.cursor = cursor;
    slot.cursor_matched = anchor_cursor && sd_journal_test_cursor(journal, anchor_cursor) > 0;
    // The source is padded or cut to 24 columns so that the messages line up. The longest text is
    // 8 + 1 + 24 + 1 + 255 = 289 characters, within the slot's 384.
    snprintf(slot.text, sizeof slot.text, "%s %-24.24s %s", scratch.time, scratch.source, scratch.message);
    return true;
}

// The listbox takes pointers as keys; this one is a bare number, not to be dereferenced.
void *line_key(uint32_t key)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(key));
}

// Index counts from the oldest entry: with start 120, index 10 is slot 2.
journal_entry &page_entry(journal_page &page, uint32_t index)
{
    return page.entries[(page.start + index) % journal_page_slots];
}

// What the operator is looking at, carried from pass to pass.
struct viewer_state {
    bool follow = true;
    uint32_t selected_key = 0;
    uint32_t line_offset = 0;
    const char *anchor_cursor = nullptr;
};

// Finds the shown entry that holds the selected line, so the next load can select the
// same line of the same entry again.
void anchor_selection(journal_page &shown, viewer_state &state)
{
    state.line_offset = 0;
    state.anchor_cursor = nullptr;
    for (uint32_t i = 0; i < shown.count; ++i) {
        journal_entry &entry = page_entry(shown, i);
        // The first test keeps the unsigned subtraction from wrapping. With first_key 5 and
        // line_count 3, key 6 gives offset 1.
        if (state.selected_key >= entry.first_key && state.selected_key - entry.first_key < entry.line_count) {
            state.line_offset = state.selected_key - entry.first_key;
            // Borrowed, not copied: good only until the cursors of shown are released. While
            // following, no anchor is needed.
            state.anchor_cursor = state.follow ? nullptr : entry.cursor;
            return;
        }
    }
}

// Rebuilds the list from page and returns its last key.
uint32_t render_page(newtComponent listbox, journal_page &page)
{
    newtListboxClear(listbox);
    uint32_t last_key = 0;
    for (uint32_t i = 0; i < page.count; ++i) {
        journal_entry &entry = page_entry(page, i);
        // Keys run from 1 across the whole page, so 0 matches no line. After an entry of three
        // lines, one of two lines gets first_key 4 and line_count 2.
        entry.first_key = last_key + 1;
        for_each_wrapped_line(entry.text, [&](std::string_view line) {
            char line_text[journal_line_width + 1];
            memcpy(line_text, line.data(), line.size());
            line_text[line.size()] = '\0';
            newtListboxAppendEntry(listbox, line_text, line_key(++last_key));
        });
        entry.line_count = last_key - entry.first_key + 1;
    }
    return last_key;
}

uint32_t choose_selection(journal_page &page, const viewer_state &state, uint32_t last_key)
{
    if (state.follow)
        return last_key;
    for (uint32_t i = 0; i < page.count; ++i) {
        journal_entry &entry = page_entry(page, i);
        if (entry.cursor_matched)
            return entry.first_key + std::min(state.line_offset, entry.line_count - 1);
    }
    return 1;
}

// Moves the selection for one navigation key; false for a key that is not one.
bool navigate(int key, uint32_t last_key, viewer_state &state)
{
    int64_t selected = state.selected_key;
    int64_t last = last_key;
    switch (key) {
    case NEWT_KEY_UP:
        selected = selected <= 1 ? 1 : selected - 1;
        state.follow = false;
        break;
    case NEWT_KEY_PGUP:
        selected = selected <= page_step ? 1 : selected - page_step;
        state.follow = false;
        break;
    case NEWT_KEY_HOME:
        selected = 1;
        state.follow = false;
        break;
    case NEWT_KEY_DOWN:
        // Reaching the last line turns following on again: with last 40, Down from 39 does so,
        // while from 38 it only moves to 39.
        state.follow = last - selected <= 1;
        selected = state.follow ? last : selected + 1;
        break;
    case NEWT_KEY_PGDN:
        state.follow = last - selected <= page_step;
        selected = state.follow ? last : selected + page_step;
        break;
    case NEWT_KEY_END:
        selected = last;
        state.follow = true;
        break;
    default:
        return false;
    }
    state.selected_key = static_cast<uint32_t>(selected);
    return true;
}

// Releases the shown page's cursors however the viewer is left.
struct page_cursor_guard {
    journal_page &page;
    ~page_cursor_guard() { release_page_cursors(&page); }
};

}  // namespace

int read_journal_field(sd_journal *journal, const char *field, char *destination, size_t size)
{
    const void *data = nullptr;
    size_t length = 0;
    if (size == 0 || sd_journal_get_data(journal, field, &data, &length) < 0)
        return 0;
    std::string_view name(field);
    std::string_view entry(static_cast<const char *>(data), length);
    // The data is the whole NAME=value, counted and without a terminating NUL. The length test
    // keeps the index of '=' in range; an empty value still passes and gives an empty string.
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
        // The search includes index 68, so a word ending exactly at column 68 stays whole. A blank
        // at 0 is refused, as it would give an empty line; the text is then cut at 68.
        size_t blank = rest.find_last_of(' ', journal_line_width);
        size_t length = blank != std::string_view::npos && blank > 0 ? blank : journal_line_width;
        line = rest.substr(0, length);
    }
    rest.remove_prefix(line.size());
    size_t first_kept = rest.find_first_not_of(' ');
    // A tail of nothing but blanks is dropped here, so it does not become an empty line of its
    // own.
    rest.remove_prefix(first_kept == std::string_view::npos ? rest.size() : first_kept);
    size_t last_kept = line.find_last_not_of(' ');
    return line.substr(0, last_kept == std::string_view::npos ? 0 : last_kept + 1);
}

void load_journal_page(sd_journal *journal, const char *anchor_cursor, journal_page *page)
{
    sd_journal_seek_tail(journal);
    // Steps back up to 2048 entries, or as far as the journal reaches. Reading forward from there
    // makes the ring overwrite its oldest entries first.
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
    // In a full ring the next slot to write holds the oldest entry: after 130 kept, slot is 2, and
    // the order is 2 to 127, then 0 and 1.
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

void show_journal()
{
    static_assert(sizeof(journal_page) < 128 * 1024, "both pages live on the stack");
    journal_page shown{};

    // Declared in the reverse of the tear-down order: cursors, form, help line, window.
    newt_window_guard window;
    window.open_centered(72, 19, "Ondrela logs");
    newt_help_line_guard help;
    unique_newt_form form(newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    page_cursor_guard shown_cursors{shown};

    newtComponent listbox = newtListbox(1, 1, 17, NEWT_FLAG_SCROLL);
    newtListboxSetWidth(listbox, list_width);
    newtFormAddComponent(form.get(), listbox);
    // As hot keys these end newtFormRun instead of moving the listbox directly, so navigate()
    // alone decides the selection and the follow state. The timer below ends the run too, which
    // brings on the next reload.
    for (int key : {NEWT_KEY_F3, escape_key, NEWT_KEY_UP, NEWT_KEY_DOWN, NEWT_KEY_PGUP, NEWT_KEY_PGDN, NEWT_KEY_HOME,
                    NEWT_KEY_END})
        newtFormAddHotKey(form.get(), key);
    newtFormSetTimer(form.get(), 1000);
    help.push(viewer_help_line);
    if (stop_requested)
        return;

    journal_page loading;
    viewer_state state;
    while (true) {
        // Must come before the render, which gives out new keys. On the first pass shown is empty
        // and no anchor is found.
        anchor_selection(shown, state);
        // After the first pass these are stale copies of cursors that shown owns, so they are
        // wiped, not freed; otherwise examine_entry would free them a second time. Nothing may
        // return between the load and the memcpy, as no guard covers loading.
        memset(&loading, 0, sizeof loading);
        load_journal(state.anchor_cursor, &loading);
        uint32_t last_key = render_page(listbox, loading);
        state.selected_key = choose_selection(loading, state, last_key);
        newtListboxSetCurrentByKey(listbox, line_key(state.selected_key));
        // The shown page's cursors are freed before the new page takes over its slots;
        // the anchor borrowed one of them and is not used again.
        release_page_cursors(&shown);
        memcpy(&shown, &loading, sizeof shown);
        state.anchor_cursor = nullptr;

        newtRefresh();
        newtExitStruct exit{};
        newtFormRun(form.get(), &exit);
        if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR)
            return;
        // After a return from a stop the viewer repaints; on a new size it closes, so
        // that the status screen behind it is laid out again.
        if (!answer_terminal_event())
            return;
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
            if (exit.u.key == NEWT_KEY_F3 || exit.u.key == escape_key)
                return;
            if (navigate(exit.u.key, last_key, state))
                newtListboxSetCurrentByKey(listbox, line_key(state.selected_key));
        }
        if (stop_requested)
            return;
    }
}

#include "journal_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "journal_lines.h"
#include "journal_page.h"
#include "newt_handles.h"

namespace {

constexpr const char *viewer_help_line = " F3 Back   Esc Back   Up/Down Scroll   End Follow";
constexpr int escape_key = 27;
constexpr uint32_t page_step = 16;
// newt's listbox gives three of its columns to the scroll bar; the lines need all 68.
constexpr int list_width = static_cast<int>(journal_line_width) + 3;

void *line_key(uint32_t key)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(key));
}

// What the operator is looking at, carried from pass to pass.
struct viewer_state {
    bool follow = true;
    uint32_t selected_key = 0;
    uint32_t line_offset = 0;
    const char *anchor_cursor = nullptr;
};

// Where each entry of a page sits in the list: the key of its first line and how many
// lines it wraps into, and the last key of all.
struct entry_lines {
    uint32_t first_key;
    uint32_t line_count;
};

struct page_lines {
    entry_lines entries[journal_page_slots];
    uint32_t last_key;
};

// Finds the shown entry that holds the selected line, so the next load can select the
// same line of the same entry again.
void anchor_selection(const journal_page &shown, const page_lines &lines, viewer_state &state)
{
    state.line_offset = 0;
    state.anchor_cursor = nullptr;
    for (uint32_t i = 0; i < shown.count; ++i) {
        const entry_lines &entry = lines.entries[i];
        if (state.selected_key >= entry.first_key && state.selected_key - entry.first_key < entry.line_count) {
            state.line_offset = state.selected_key - entry.first_key;
            state.anchor_cursor = state.follow ? nullptr : page_entry(shown, i).cursor.get();
            return;
        }
    }
}

// Gives every entry of page its keys and the lines it wraps into.
void lay_out_page(const journal_page &page, page_lines *lines)
{
    uint32_t last_key = 0;
    for (uint32_t i = 0; i < page.count; ++i) {
        entry_lines &entry = lines->entries[i];
        entry.first_key = last_key + 1;
        for_each_wrapped_line(page_entry(page, i).text, [&](std::string_view) { ++last_key; });
        entry.line_count = last_key - entry.first_key + 1;
    }
    lines->last_key = last_key;
}

// Whether two pages list the same texts in the same order: the list would not change.
bool same_texts(const journal_page &a, const journal_page &b)
{
    if (a.count != b.count)
        return false;
    for (uint32_t i = 0; i < a.count; ++i) {
        if (strcmp(page_entry(a, i).text, page_entry(b, i).text) != 0)
            return false;
    }
    return true;
}

// Rebuilds the list from a page.
void fill_list(newtComponent listbox, const journal_page &page)
{
    sym_newtListboxClear(listbox);
    uint32_t key = 0;
    for (uint32_t i = 0; i < page.count; ++i) {
        for_each_wrapped_line(page_entry(page, i).text, [&](std::string_view line) {
            char line_text[journal_line_width + 1];
            memcpy(line_text, line.data(), line.size());
            line_text[line.size()] = '\0';
            sym_newtListboxAppendEntry(listbox, line_text, line_key(++key));
        });
    }
}

// What the list on the terminal shows, so a pass that loads the same page changes nothing.
struct shown_list {
    bool filled = false;
    uint32_t selection = 0;
    bool refresh_due = false;
    // Until the form first runs, the list is drawn by that run: drawn before it, the
    // selection would show in the colour of a list without focus.
    bool form_has_run = false;
};

// Puts the loaded page into the list when its texts differ from the shown page's, and
// moves the selection when it moved; the terminal hears of it only then.
void show_page(newtComponent listbox, const journal_page &shown, const journal_page &loaded, uint32_t selected_key,
               shown_list &list)
{
    if (!list.filled || !same_texts(shown, loaded)) {
        fill_list(listbox, loaded);
        list.filled = true;
        list.refresh_due = true;
    }
    if (list.refresh_due || list.selection != selected_key) {
        sym_newtListboxSetCurrentByKey(listbox, line_key(selected_key));
        list.selection = selected_key;
        list.refresh_due = true;
    }
    if (list.refresh_due && list.form_has_run)
        sym_newtRefresh();
    list.refresh_due = false;
}

uint32_t choose_selection(const journal_page &page, const page_lines &lines, const viewer_state &state)
{
    if (state.follow)
        return lines.last_key;
    for (uint32_t i = 0; i < page.count; ++i) {
        const entry_lines &entry = lines.entries[i];
        if (page_entry(page, i).cursor_matched)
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

// The page the list shows and the one being loaded, each with its layout.
struct viewer_pages {
    journal_page shown{};
    page_lines shown_lines{};
    journal_page loading{};
    page_lines loading_lines{};
};

}  // namespace

window_end show_journal(screen_session &session)
{
    static_assert(sizeof(viewer_pages) < 256 * 1024, "the pages live on the stack");
    if (stop_was_requested(session))
        return window_end::stop;
    viewer_pages pages;

    // Declared in the reverse of the tear-down order: form, help line, window.
    newt_window_guard window;
    window.open_centered(72, 19, "Ondrela logs");
    newt_help_line_guard help;
    unique_newt_form form(sym_newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));

    newtComponent listbox = sym_newtListbox(1, 1, 17, NEWT_FLAG_SCROLL);
    sym_newtListboxSetWidth(listbox, list_width);
    sym_newtFormAddComponent(form.get(), listbox);
    for (int key : {NEWT_KEY_F3, escape_key, NEWT_KEY_UP, NEWT_KEY_DOWN, NEWT_KEY_PGUP, NEWT_KEY_PGDN, NEWT_KEY_HOME,
                    NEWT_KEY_END})
        sym_newtFormAddHotKey(form.get(), key);
    sym_newtFormSetTimer(form.get(), 1000);
    watch_for_screen_events(form.get());
    help.push(viewer_help_line);

    viewer_state state;
    shown_list list;
    // Once a second and after every key: the entries read again, the selection carried
    // over by its entry's cursor, and the list changed only where it differs.
    auto load_and_show = [&] {
        anchor_selection(pages.shown, pages.shown_lines, state);
        clear_journal_page(&pages.loading);
        load_journal(state.anchor_cursor, &pages.loading);
        lay_out_page(pages.loading, &pages.loading_lines);
        state.selected_key = choose_selection(pages.loading, pages.loading_lines, state);
        show_page(listbox, pages.shown, pages.loading, state.selected_key, list);
        // The anchor borrowed a cursor of the shown page, which the move frees.
        state.anchor_cursor = nullptr;
        move_journal_page(&pages.shown, &pages.loading);
        pages.shown_lines = pages.loading_lines;
    };
    load_and_show();
    return run_window(session, form.get(), [&](const newtExitStruct &exit, window_end *end) {
        list.form_has_run = true;
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
            if (exit.u.key == NEWT_KEY_F3 || exit.u.key == escape_key) {
                *end = window_end::closed;
                return true;
            }
            if (navigate(exit.u.key, pages.shown_lines.last_key, state)) {
                sym_newtListboxSetCurrentByKey(listbox, line_key(state.selected_key));
                list.selection = state.selected_key;
                list.refresh_due = true;
            }
        }
        load_and_show();
        return false;
    });
}

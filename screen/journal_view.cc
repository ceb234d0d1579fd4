#include "journal_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Finds the shown entry that holds the selected line, so the next load can select the
// same line of the same entry again.
void anchor_selection(journal_page &shown, viewer_state &state)
{
    state.line_offset = 0;
    state.anchor_cursor = nullptr;
    for (uint32_t i = 0; i < shown.count; ++i) {
        journal_entry &entry = page_entry(shown, i);
        if (state.selected_key >= entry.first_key && state.selected_key - entry.first_key < entry.line_count) {
            state.line_offset = state.selected_key - entry.first_key;
            state.anchor_cursor = state.follow ? nullptr : entry.cursor;
            return;
        }
    }
}

// Gives every entry of page its keys, the lines it wraps into, and returns the last key.
uint32_t lay_out_page(journal_page &page)
{
    uint32_t last_key = 0;
    for (uint32_t i = 0; i < page.count; ++i) {
        journal_entry &entry = page_entry(page, i);
        entry.first_key = last_key + 1;
        for_each_wrapped_line(entry.text, [&](std::string_view) { ++last_key; });
        entry.line_count = last_key - entry.first_key + 1;
    }
    return last_key;
}

// Whether two pages list the same texts in the same order: the list would not change.
bool same_texts(journal_page &a, journal_page &b)
{
    if (a.count != b.count)
        return false;
    for (uint32_t i = 0; i < a.count; ++i) {
        if (strcmp(page_entry(a, i).text, page_entry(b, i).text) != 0)
            return false;
    }
    return true;
}

// Rebuilds the list from a laid-out page.
void fill_list(newtComponent listbox, journal_page &page)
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
void show_page(newtComponent listbox, journal_page &shown, journal_page &loaded, uint32_t selected_key, shown_list &list)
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

window_end show_journal(screen_session &session)
{
    static_assert(sizeof(journal_page) < 128 * 1024, "both pages live on the stack");
    if (stop_was_requested(session))
        return window_end::stop;
    journal_page shown{};

    // Declared in the reverse of the tear-down order: cursors, form, help line, window.
    newt_window_guard window;
    window.open_centered(72, 19, "Ondrela logs");
    newt_help_line_guard help;
    unique_newt_form form(sym_newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    page_cursor_guard shown_cursors{shown};

    newtComponent listbox = sym_newtListbox(1, 1, 17, NEWT_FLAG_SCROLL);
    sym_newtListboxSetWidth(listbox, list_width);
    sym_newtFormAddComponent(form.get(), listbox);
    for (int key : {NEWT_KEY_F3, escape_key, NEWT_KEY_UP, NEWT_KEY_DOWN, NEWT_KEY_PGUP, NEWT_KEY_PGDN, NEWT_KEY_HOME,
                    NEWT_KEY_END})
        sym_newtFormAddHotKey(form.get(), key);
    sym_newtFormSetTimer(form.get(), 1000);
    watch_for_screen_events(form.get());
    help.push(viewer_help_line);

    journal_page loading;
    viewer_state state;
    shown_list list;
    while (true) {
        anchor_selection(shown, state);
        memset(&loading, 0, sizeof loading);
        load_journal(state.anchor_cursor, &loading);
        uint32_t last_key = lay_out_page(loading);
        state.selected_key = choose_selection(loading, state, last_key);
        show_page(listbox, shown, loading, state.selected_key, list);
        // The shown page's cursors are freed before the new page takes over its slots;
        // the anchor borrowed one of them and is not used again.
        release_page_cursors(&shown);
        memcpy(&shown, &loading, sizeof shown);
        state.anchor_cursor = nullptr;

        newtExitStruct exit{};
        run_window_form(session, form.get(), &list.form_has_run, &exit);
        if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR)
            return window_end::failed;
        screen_event event = next_screen_event(session);
        if (event == screen_event::stop || event == screen_event::relayout)
            return window_end_for(event);
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
            if (exit.u.key == NEWT_KEY_F3 || exit.u.key == escape_key)
                return window_end::closed;
            if (navigate(exit.u.key, last_key, state)) {
                sym_newtListboxSetCurrentByKey(listbox, line_key(state.selected_key));
                list.selection = state.selected_key;
                list.refresh_due = true;
            }
        }
    }
}

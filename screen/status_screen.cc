#include "status_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "diagnostics.h"
#include "journal_view.h"
#include "newt_handles.h"
#include "status_snapshot.h"
#include "console_signals.h"
#include "shell_dialogue.h"
#include "slang_library.h"
#include "terminal_type.h"
#include "text_pages.h"
#include "text_rules.h"

namespace {

constexpr int window_columns = 72;
constexpr int window_lines = 17;
constexpr int minimum_columns = status_screen_minimum_size.columns;
constexpr int minimum_lines = status_screen_minimum_size.lines;
constexpr int widest_value = 54;
constexpr int widest_right_title = 191;
constexpr int separator_rows[] = {2, 5, 10, 13};
constexpr const char separator[] = "--------------------------------------------------------------------";
static_assert(sizeof separator - 1 == 68);

constexpr const char *screen_help_line = " F1 Help   F2 Diagnostics   F3 Logs   F12 Shell";

// The State value's colours by severity; newt's custom sets start at 30.
constexpr int normal_colorset = NEWT_COLORSET_CUSTOM(0);
constexpr int degraded_colorset = NEWT_COLORSET_CUSTOM(1);
constexpr int failed_colorset = NEWT_COLORSET_CUSTOM(2);

// Terminal defaults for a console started without an environment; they stay set, so the
// maintenance shell inherits them. An empty TERM names no terminal, like an unset one.
// The size is not among them: it is set on the terminal itself (settle_terminal_size),
// where the shell finds the real one instead of a default of ours.
void set_terminal_defaults()
{
    const char *term = getenv("TERM");
    if (!term || !*term)
        setenv("TERM", "xterm", 1);
    setenv("NEWT_NOFLOWCTRL", "1", 0);
}

void define_colorsets()
{
    // newt takes the colour names as writable strings; it only reads them.
    char green[] = "green", brown[] = "brown", red[] = "red", lightgray[] = "lightgray";
    sym_newtSetColor(normal_colorset, green, lightgray);
    sym_newtSetColor(degraded_colorset, brown, lightgray);
    sym_newtSetColor(failed_colorset, red, lightgray);
}

int field_width(status_row row)
{
    return std::min(row_entry(row).cell.width, widest_value);
}

int state_colorset(int32_t severity)
{
    switch (static_cast<view_severity>(severity)) {
    case view_severity::failed:
        return failed_colorset;
    case view_severity::degraded:
        return degraded_colorset;
    default:
        return normal_colorset;
    }
}

// The label and value component of each summary row, by row.
struct row_components {
    newtComponent labels[status_view_row_count];
    newtComponent values[status_view_row_count];

    newtComponent &label(status_row row) { return labels[row_index(row)]; }
    newtComponent &value(status_row row) { return values[row_index(row)]; }
};

// The status window and what it holds. Declared in the reverse of the tear-down order:
// form, window, help line.
struct status_window {
    newt_help_line_guard help;
    newt_window_guard window;
    unique_newt_form form;
    row_components rows;
};

// What one pass carries to the next.
struct status_passes {
    status_snapshot snapshot;
    status_view view;
    status_view previous_view;
    bool previous_valid = false;
    // What the terminal shows of the cells a quiet pass may change.
    char shown_in_stage[widest_value + 1] = {};
    char shown_right_title[widest_right_title + 1] = {};
    bool titles_drawn = false;
    // A window closed over the status window: what it covered is to be written out again.
    bool refresh_due = false;
};

void add_components(newtComponent form, const status_view &view, row_components &rows)
{
    for (const status_row_entry &entry : status_row_table) {
        char blanks[widest_value + 1];
        int width = field_width(entry.row);
        memset(blanks, ' ', static_cast<size_t>(width));
        blanks[width] = '\0';
        rows.label(entry.row) = sym_newtLabel(entry.cell.label_column, entry.cell.screen_row, view_row(view, entry.row).label);
        rows.value(entry.row) = sym_newtLabel(entry.cell.value_column, entry.cell.screen_row, blanks);
        sym_newtFormAddComponents(form, rows.label(entry.row), rows.value(entry.row), nullptr);
    }
    for (int row : separator_rows)
        sym_newtFormAddComponent(form, sym_newtLabel(2, row, separator));
}

// The cell just after the last one a pass changed, in the order the library sends cells
// (top to bottom, left to right): where the terminal's cursor stands once the changes are
// sent. The hidden cursor is left there, so the refresh's last move costs nothing.
struct last_change {
    bool known = false;    // the place of a change
    bool unknown = false;  // a change whose place is not known: the cursor is left alone
    int row = 0;
    int column = 0;
};

void note_change_at(last_change &last, int row, int column)
{
    if (!last.known || row > last.row || (row == last.row && column > last.column)) {
        last.row = row;
        last.column = column;
        last.known = true;
    }
}

// Fixed-width value text: padded with blanks so a shorter value overwrites a longer one.
// A value wider than its cell ends in the cut marker instead of its last characters, so
// the operator knows to read it whole on F2. The marker is ASCII: a serial terminal
// without UTF-8 draws it as it draws everything else.
void format_field(char (&field)[widest_value + 1], status_row row, const char *value)
{
    constexpr std::string_view cut_marker = "...";
    int width = field_width(row);
    if (strlen(value) > static_cast<size_t>(width))
        format_text(field, sizeof field, "%.*s%s", width - static_cast<int>(cut_marker.size()), value,
                    cut_marker.data());
    else
        format_text(field, sizeof field, "%-*s", width, value);
}

// Sets a value's field; before is the field's old value, whose cells it compares for the
// last change (nullptr: every cell changes, as the State value's do when its colour does).
void set_value(row_components &rows, const status_view &view, status_row row, const char *before,
               last_change &last)
{
    char field[widest_value + 1];
    format_field(field, row, view_row(view, row).value);
    sym_newtLabelSetText(rows.value(row), field);
    if (!slang_library_loaded())
        return;
    char old_field[widest_value + 1] = {};
    if (before)
        format_field(old_field, row, before);
    int last_differing = -1;
    for (int i = 0; field[i]; ++i)
        if (!before || field[i] != old_field[i])
            last_differing = i;
    if (last_differing < 0)
        return;
    // Drawing a label leaves the library's position at its end.
    int end = sym_SLsmg_get_column();
    note_change_at(last, sym_SLsmg_get_row(), end - static_cast<int>(strlen(field)) + last_differing + 1);
}

// Every row's label and value from view; before is the view the rows showed (nullptr:
// none yet).
void update_all_rows(const status_view &view, const status_view *before, row_components &rows, last_change &last)
{
    bool colour_changed = !before || before->severity != view.severity;
    for (const status_row_entry &entry : status_row_table) {
        if (entry.row == status_row::in_stage)
            continue;
        const char *label = view_row(view, entry.row).label;
        if (!before || strcmp(label, view_row(*before, entry.row).label) != 0)
            last.unknown = true;
        sym_newtLabelSetText(rows.label(entry.row), label);
        bool whole = !before || (entry.row == status_row::state && colour_changed);
        set_value(rows, view, entry.row, whole ? nullptr : view_row(*before, entry.row).value, last);
    }
    sym_newtLabelSetColors(rows.value(status_row::state), state_colorset(view.severity));
}

// Draws the two titles when the node title's text is not the one drawn last (a new title,
// or a new screen width); true when it drew.
bool draw_root_texts(const status_view &view, status_passes &passes, last_change &last)
{
    int columns = 0;
    int lines = 0;
    sym_newtGetScreenSize(&columns, &lines);
    int width = right_title_width(columns);
    char right_title[widest_right_title + 1];
    format_text(right_title, sizeof right_title, "%*.*s", width, width, view.title);
    if (passes.titles_drawn && strcmp(right_title, passes.shown_right_title) == 0)
        return false;
    memcpy(passes.shown_right_title, right_title, sizeof right_title);
    passes.titles_drawn = true;
    last.unknown = true;
    sym_newtDrawRootText(1, 0, "Vorn Ondrela");
    if (right_title[0])
        sym_newtDrawRootText(-static_cast<int>(strlen(right_title) + 1), 0, right_title);
    return true;
}

// Rewrites the "In stage" value when its text is not the one shown; true when it did.
bool update_in_stage(row_components &rows, const status_view &view, status_passes &passes, last_change &last)
{
    const char *value = view_row(view, status_row::in_stage).value;
    if (strcmp(value, passes.shown_in_stage) == 0)
        return false;
    set_value(rows, view, status_row::in_stage, passes.shown_in_stage, last);
    format_text(passes.shown_in_stage, sizeof passes.shown_in_stage, "%s", value);
    return true;
}

// Leaves the hidden cursor where the terminal's will be once the pass's changes are sent,
// when that place is known.
void park_cursor_after(const last_change &last)
{
    if (slang_library_loaded() && last.known && !last.unknown)
        sym_SLsmg_gotorc(last.row, last.column);
}

// The screen in the root colour, as newtCls makes it, but only in what the library holds:
// the next refresh sends it together with the window over it, each cell once.
void clear_screen()
{
    if (!slang_library_loaded()) {
        sym_newtCls();
        return;
    }
    sym_SLsmg_set_color(NEWT_COLORSET_ROOT);
    sym_SLsmg_gotorc(0, 0);
    sym_SLsmg_erase_eos();
}

// Lays out the status window on a started screen, with the rows of the first view.
void open_status_window(status_window &shown, const status_view &view)
{
    define_colorsets();
    clear_screen();
    sym_newtCursorOff();
    shown.help.push(screen_help_line);
    shown.window.open_centered(window_columns, window_lines, "Ondrela status");
    shown.form.reset(sym_newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    add_components(shown.form.get(), view, shown.rows);
    for (int key : {NEWT_KEY_F1, NEWT_KEY_F2, NEWT_KEY_F3, NEWT_KEY_F12})
        sym_newtFormAddHotKey(shown.form.get(), key);
    sym_newtFormSetTimer(shown.form.get(), 1000);
    watch_for_screen_events(shown.form.get());
}

// Collects and shows one pass: "In stage" and the titles when their texts moved, every
// row and the State colour when the view changed. The terminal hears of the pass only
// when a cell or a title changed, and then only of the cells that did: the library sends
// what differs from what it last sent, which on a 9600-baud line is a fraction of a
// second where the whole screen would be seconds. A refresh that finds nothing new still
// walks the whole screen, and a pass that changed nothing writes nothing. The cells the
// terminal may have lost meanwhile come back with the session's paced repaint.
void show_pass(status_window &shown, status_passes &passes)
{
    collect_status(&passes.snapshot);
    build_status_view(passes.snapshot, &passes.view);
    bool changed = !passes.previous_valid || status_view_changed(passes.previous_view, passes.view);
    last_change last;
    // A window closed over the status window: what it covered is sent too.
    last.unknown = passes.refresh_due;
    bool drawn = update_in_stage(shown.rows, passes.view, passes, last);
    if (changed) {
        update_all_rows(passes.view, passes.previous_valid ? &passes.previous_view : nullptr, shown.rows, last);
        // Drawn whole, the form clears its box first: a shorter label (Error after
        // Target) leaves nothing of the longer one behind.
        sym_newtDrawForm(shown.form.get());
    }
    drawn = draw_root_texts(passes.view, passes, last) || drawn;
    if (changed || drawn || passes.refresh_due) {
        park_cursor_after(last);
        sym_newtRefresh();
    }
    passes.refresh_due = false;
    if (changed)
        passes.previous_view = passes.view;
}

window_end show_diagnostics(screen_session &session)
{
    status_snapshot diagnostics_snapshot;
    collect_status(&diagnostics_snapshot);
    char report[text_page_capacity];
    format_diagnostics(diagnostics_snapshot, report, sizeof report);
    return show_text_page(session, "Ondrela diagnostics", report, NEWT_KEY_F2, " F2 Back   Esc Back   Up/Down Scroll");
}

// Opens the window a hot key names, until it ends.
window_end open_window(screen_session &session, int key)
{
    switch (key) {
    case NEWT_KEY_F1:
        return show_text_page(session, "Ondrela help", help_page_text, NEWT_KEY_F1,
                              " F1 Back   Esc Back   Up/Down Scroll");
    case NEWT_KEY_F2:
        return show_diagnostics(session);
    case NEWT_KEY_F3:
        return show_journal(session);
    case NEWT_KEY_F12:
        return run_shell_dialogue(session);
    default:
        return window_end::closed;
    }
}

enum class session_end { stopped, failed, too_small, resized };

// What one session hands the next: the window open over the status window when the
// terminal took another size, to be opened again at the new size (0: none). The shell's
// question is never opened again by itself.
struct reopening {
    int window_key = 0;
};

session_end session_end_for(window_end end)
{
    switch (end) {
    case window_end::stop:
        return session_end::stopped;
    case window_end::failed:
        return session_end::failed;
    default:
        return session_end::resized;
    }
}

// Opens the window key names over the status window; a window that ends for another
// reason than being closed ends the session, and one that closed for a new size is
// opened again after the new layout.
bool answer_key(screen_session &session, int key, status_passes &passes, reopening &next, session_end *end)
{
    window_end result = open_window(session, key);
    // F1, F2 and F3 put back what they covered, the terminal hears of it with the next
    // pass; after the shell's windows the whole status is shown again.
    passes.refresh_due = true;
    passes.previous_valid = key != NEWT_KEY_F12;
    if (result == window_end::closed)
        return false;
    if (result == window_end::relayout && key != NEWT_KEY_F12)
        next.window_key = key;
    *end = session_end_for(result);
    return true;
}

// The passes until a stop, a new size or a form error: each waits a second, or less when
// a hot key comes.
session_end run_status_window(screen_session &session, status_window &shown, status_passes &passes,
                              reopening &next)
{
    int reopen_key = next.window_key;
    next.window_key = 0;
    while (true) {
        switch (next_screen_event(session)) {
        case screen_event::stop:
            return session_end::stopped;
        case screen_event::relayout:
            return session_end::resized;
        case screen_event::repaint:
        case screen_event::none:
            break;
        }
        show_pass(shown, passes);
        session_end end = session_end::stopped;
        if (reopen_key != 0) {
            int key = reopen_key;
            reopen_key = 0;
            if (answer_key(session, key, passes, next, &end))
                return end;
            continue;
        }

        newtExitStruct exit{};
        wait_for_next_pass(session, shown.form.get(), &exit);
        if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR)
            return session_end::failed;
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
            if (answer_key(session, exit.u.key, passes, next, &end))
                return end;
            continue;
        }
        passes.previous_valid = true;
    }
}

// One run of the screen library at one terminal size: from newtInit to newtFinished.
session_end run_screen_session(console_terminal &terminal, const screen_host &host, reopening &next)
{
    // Nothing of the terminal is touched, not even the size question, while another
    // program holds it in front of the console.
    if (!wait_until_in_front(terminal, *host.stop_requested))
        return *host.stop_requested ? session_end::stopped : session_end::failed;
    // A line that reports no size would leave the library to believe COLUMNS and LINES.
    typed_ahead kept = {};
    bool settled = settle_terminal_size(terminal.input_fd, terminal.output_fd, &kept);
    if (terminal.size_by_asking)
        note_size_question(terminal);
    // Keys typed while a line without a size was asked for it are the screen's.
    give_keys_back(terminal, kept);
    if (!settled)
        return session_end::failed;
    take_console_events();
    // Read before newt reads it: a resize in between makes the first pass start again,
    // never leaves a stale layout. The terminal's own figure, not the library's (which
    // may cap it), so that only a real change counts.
    terminal_size laid_out = {};
    if (!read_terminal_size(terminal.output_fd, &laid_out))
        return session_end::failed;
    note_laid_out_size(terminal, laid_out);

    screen_session session(terminal, host);
    if (!give_terminal_to_screen(session))
        return stop_was_requested(session) ? session_end::stopped : session_end::failed;
    int columns = 0;
    int lines = 0;
    sym_newtGetScreenSize(&columns, &lines);
    if (columns < minimum_columns || lines < minimum_lines)
        return session_end::too_small;

    status_passes passes;
    collect_status(&passes.snapshot);
    build_status_view(passes.snapshot, &passes.view);
    status_window shown;
    open_status_window(shown, passes.view);
    memset(&passes.previous_view, 0, sizeof passes.previous_view);
    return run_status_window(session, shown, passes, next);
}

}  // namespace

int right_title_width(int screen_columns)
{
    return std::clamp(screen_columns - 20, 0, widest_right_title);
}

int run_status_screen(console_terminal &terminal, const screen_host &host)
{
    // The screen library is loaded only now. Without it line mode serves the terminal,
    // and the operator is told why rather than left to wonder at the plain text.
    char reason[256];
    if (!load_newt_library(reason, sizeof reason)) {
        fprintf(stderr, "The full screen is unavailable (%s); line mode follows.\n", reason);
        return -1;
    }
    // Without its terminal layer the screen still runs, its repaints whole and unpaced.
    load_slang_library(reason, sizeof reason);
    set_terminal_defaults();
    // The screen library ends the process on a type it cannot find; line mode serves
    // such a terminal instead.
    if (!terminal_type_known(getenv("TERM")))
        return -1;
    // A new size: the screen is torn down and started again at the terminal's size, which
    // lays out the window, titles and help line anew and repaints every cell; below 80x24
    // the caller's line mode stands in until the terminal is large enough again.
    reopening next;
    while (true) {
        switch (run_screen_session(terminal, host, next)) {
        case session_end::stopped:
            return 0;
        case session_end::failed:
            return -1;
        case session_end::too_small:
            return status_screen_too_small;
        case session_end::resized:
            if (*host.stop_requested)
                return 0;
            break;
        }
    }
}

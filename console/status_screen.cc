#include "status_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "fatal_signals.h"
#include "journal_viewer.h"
#include "maintenance_shell.h"
#include "newt_handles.h"
#include "screen_repaint.h"
#include "status_snapshot.h"
#include "stop_signal.h"
#include "terminal_size.h"
#include "terminal_type.h"
#include "text_pages.h"
#include "text_rules.h"

namespace {

constexpr int window_columns = 72;
constexpr int window_lines = 17;
constexpr int minimum_columns = 80;
constexpr int minimum_lines = 24;
constexpr int widest_value = 54;
constexpr int widest_right_title = 191;
constexpr uint32_t passes_between_repaints = 30;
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

// Marks the terminal as the full screen's for the fatal-signal handlers while newt runs;
// declared after the newt session so it ends first.
struct full_screen_guard {
    full_screen_guard() { set_full_screen_active(true); }
    full_screen_guard(const full_screen_guard &) = delete;
    full_screen_guard &operator=(const full_screen_guard &) = delete;
    ~full_screen_guard() { set_full_screen_active(false); }
};

void define_colorsets()
{
    // newt takes the colour names as writable strings; it only reads them.
    char green[] = "green", brown[] = "brown", red[] = "red", lightgray[] = "lightgray";
    newtSetColor(normal_colorset, green, lightgray);
    newtSetColor(degraded_colorset, brown, lightgray);
    newtSetColor(failed_colorset, red, lightgray);
}

int field_width(const status_screen_layout_entry &entry)
{
    return std::min(entry.width, widest_value);
}

int state_colorset(int32_t severity)
{
    if (severity == 2)
        return failed_colorset;
    if (severity == 1)
        return degraded_colorset;
    return normal_colorset;
}

struct screen_components {
    newtComponent labels[status_view_row_count];
    newtComponent values[status_view_row_count];
};

void add_components(newtComponent form, const status_view &view, screen_components &components)
{
    for (int row = 0; row < status_view_row_count; ++row) {
        const status_screen_layout_entry &entry = status_screen_layout[row];
        char blanks[widest_value + 1];
        int width = field_width(entry);
        memset(blanks, ' ', static_cast<size_t>(width));
        blanks[width] = '\0';
        components.labels[row] = newtLabel(entry.label_column, entry.screen_row, view.rows[row].label);
        components.values[row] = newtLabel(entry.value_column, entry.screen_row, blanks);
        newtFormAddComponents(form, components.labels[row], components.values[row], nullptr);
    }
    for (int row : separator_rows)
        newtFormAddComponent(form, newtLabel(2, row, separator));
}

// Fixed-width value text: padded with blanks so a shorter value overwrites a longer one.
void set_value(newtComponent value, const char *text, int width)
{
    char field[widest_value + 1];
    format_text(field, sizeof field, "%-*.*s", width, width, text);
    newtLabelSetText(value, field);
}

void update_all_rows(const status_view &view, screen_components &components)
{
    for (int row = 0; row < status_view_row_count; ++row) {
        if (row == status_view_in_stage_row)
            continue;
        newtLabelSetText(components.labels[row], view.rows[row].label);
        set_value(components.values[row], view.rows[row].value, field_width(status_screen_layout[row]));
    }
    newtLabelSetColors(components.values[0], state_colorset(view.severity));
}

void draw_root_texts(const status_view &view, char (&text_buffer)[4096])
{
    int columns = 0;
    int lines = 0;
    newtGetScreenSize(&columns, &lines);
    int width = right_title_width(columns);
    format_text(text_buffer, 192, "%*.*s", width, width, view.title);
    newtDrawRootText(1, 0, "Vorn Ondrela");
    if (text_buffer[0])
        newtDrawRootText(-static_cast<int>(strlen(text_buffer) + 1), 0, text_buffer);
}

void show_diagnostics(char (&text_buffer)[4096])
{
    status_snapshot diagnostics_snapshot;
    collect_status(&diagnostics_snapshot);
    format_diagnostics(diagnostics_snapshot, text_buffer, sizeof text_buffer);
    show_text_page("Ondrela diagnostics", text_buffer, NEWT_KEY_F2, " F2 Back   Esc Back   Up/Down Scroll");
}

void run_shell_dialogue()
{
    char title[] = "Maintenance shell";
    char open[] = "Open";
    char cancel[] = "Cancel";
    char question[] = "Open a root maintenance shell? Provisioning services continue in the background.";
    if (newtWinChoice(title, open, cancel, question) != 1)
        return;
    newtSuspend();
    set_full_screen_active(false);
    int result = run_maintenance_shell();
    set_full_screen_active(true);
    newtResume();
    watch_terminal_events();
    newtCursorOff();
    newtResizeScreen(1);
    if (result != 0) {
        char close[] = "Close";
        char message[] = "The maintenance shell could not be opened: %s";
        newtWinMessage(title, close, message, strerror(result));
    }
}

}  // namespace

int right_title_width(int screen_columns)
{
    return std::clamp(screen_columns - 20, 0, widest_right_title);
}

namespace {

enum class session_end { stopped, failed, resized };

// One run of the screen library at one terminal size: from newtInit to newtFinished.
session_end run_screen_session()
{
    // A line that reports no size would leave the library to believe COLUMNS and LINES.
    if (!settle_terminal_size())
        return session_end::failed;
    take_terminal_event();
    // Read before newt reads it: a resize in between makes the first pass start again,
    // never leaves a stale layout. The terminal's own figure, not the library's (which
    // may cap it), so that only a real change counts.
    terminal_size laid_out = {};
    if (!read_terminal_size(&laid_out))
        return session_end::failed;
    note_laid_out_size(laid_out);

    // Declared in the reverse of the tear-down order: form, window, help line, newt.
    newt_session_guard session;
    if (!session.start())
        return session_end::failed;
    full_screen_guard full_screen;
    // After newtInit, which installs the library's own handler for size changes: the
    // library would only note the new size, never lay the windows out again.
    watch_terminal_events();
    int columns = 0;
    int lines = 0;
    newtGetScreenSize(&columns, &lines);
    if (columns < minimum_columns || lines < minimum_lines)
        return session_end::failed;
    define_colorsets();
    newtCls();
    newtCursorOff();
    newt_help_line_guard help;
    help.push(screen_help_line);

    status_snapshot snapshot;
    status_view view;
    collect_status(&snapshot);
    build_status_view(snapshot, &view);

    newt_window_guard window;
    window.open_centered(window_columns, window_lines, "Ondrela status");
    unique_newt_form form(newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    screen_components components;
    add_components(form.get(), view, components);
    for (int key : {NEWT_KEY_F1, NEWT_KEY_F2, NEWT_KEY_F3, NEWT_KEY_F12})
        newtFormAddHotKey(form.get(), key);
    newtFormSetTimer(form.get(), 1000);
    if (stop_requested)
        return session_end::stopped;

    status_view previous_view;
    memset(&previous_view, 0, sizeof previous_view);
    char text_buffer[4096];
    bool previous_valid = false;
    uint32_t quiet_passes = 0;
    while (true) {
        // Checked on every pass, not only on a signal: during the maintenance shell the
        // console is not the terminal's foreground and hears of no new size.
        if (laid_out_size_stale())
            return session_end::resized;
        bool repaint = take_terminal_event();
        collect_status(&snapshot);
        build_status_view(snapshot, &view);
        bool changed = !previous_valid || status_view_changed(previous_view, view);
        const status_screen_layout_entry &in_stage = status_screen_layout[status_view_in_stage_row];
        set_value(components.values[status_view_in_stage_row], view.rows[status_view_in_stage_row].value,
                  field_width(in_stage));
        if (changed) {
            update_all_rows(view, components);
            draw_root_texts(view, text_buffer);
            newtRefresh();
            previous_view = view;
            quiet_passes = 0;
            newtResizeScreen(1);
        } else {
            draw_root_texts(view, text_buffer);
            newtRefresh();
        }
        // Back from a stop: the terminal's modes are set again and what another program
        // wrote meanwhile is painted over.
        if (repaint)
            reclaim_terminal();

        newtExitStruct exit{};
        newtFormRun(form.get(), &exit);
        bool after_shell = false;
        if (exit.reason == newtExitStruct::NEWT_EXIT_ERROR)
            return session_end::failed;
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
            switch (exit.u.key) {
            case NEWT_KEY_F1:
                show_text_page("Ondrela help", help_page_text, NEWT_KEY_F1, " F1 Back   Esc Back   Up/Down Scroll");
                break;
            case NEWT_KEY_F2:
                show_diagnostics(text_buffer);
                break;
            case NEWT_KEY_F3:
                show_journal();
                break;
            case NEWT_KEY_F12:
                run_shell_dialogue();
                previous_valid = false;
                after_shell = true;
                break;
            default:
                break;
            }
        }
        if (!after_shell) {
            previous_valid = true;
            if (++quiet_passes >= passes_between_repaints) {
                newtResizeScreen(1);
                quiet_passes = 0;
            }
        }
        if (stop_requested)
            return session_end::stopped;
    }
}

// Gives SIGWINCH and SIGCONT their default actions back when the screen has ended, so
// that line mode after it is not woken by them.
struct terminal_events_guard {
    terminal_events_guard() = default;
    terminal_events_guard(const terminal_events_guard &) = delete;
    terminal_events_guard &operator=(const terminal_events_guard &) = delete;
    ~terminal_events_guard()
    {
        install_signal_handler(SIGWINCH, nullptr);
        install_signal_handler(SIGCONT, nullptr);
    }
};

}  // namespace

int run_status_screen()
{
    set_terminal_defaults();
    terminal_events_guard events;
    // The screen library ends the process on a type it cannot find; line mode serves
    // such a terminal instead.
    if (!terminal_type_known(getenv("TERM")))
        return -1;
    // A new size: the screen is torn down and started again at the terminal's size, which
    // lays out the window, titles and help line anew and repaints every cell; below 80x24
    // the session fails and line mode follows.
    while (true) {
        switch (run_screen_session()) {
        case session_end::stopped:
            return 0;
        case session_end::failed:
            return -1;
        case session_end::resized:
            if (stop_requested)
                return 0;
            break;
        }
    }
}

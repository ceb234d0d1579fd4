#include "shell_dialogue.h"

#include <algorithm>
#include <cstring>

#include "newt_handles.h"
#include "text_rules.h"

namespace {

constexpr const char *dialogue_title = "Maintenance shell";
constexpr int escape_key = 27;
constexpr int narrowest_window = 50;
constexpr int widest_window = 74;
constexpr int button_lines = 4;

struct window_shape {
    int columns;
    int text_columns;
    int text_lines;
};

// As wide as the text needs (within the bounds), as high as it then wraps to; a text
// that fits one line stays one line, so a reader finds it whole.
window_shape shape_for(const char *text)
{
    int length = static_cast<int>(strlen(text));
    int columns = std::clamp(length + 4, narrowest_window, widest_window);
    int text_columns = columns - 4;
    // Wrapping at blanks may need a line more than the plain count.
    int text_lines = std::min(length / text_columns + 2, 6);
    return {columns, text_columns, text_lines};
}

// A small window with a wrapped text and its buttons (the first has the focus). Runs
// until a button is chosen or Escape is pressed (closed, *chosen tells which button, -1
// for Escape), or an event closes it.
window_end run_button_window(screen_session &session, const char *text, const char *const *labels, int count,
                             int *chosen)
{
    *chosen = -1;
    window_shape shape = shape_for(text);
    newt_window_guard window;
    window.open_centered(static_cast<unsigned>(shape.columns), static_cast<unsigned>(shape.text_lines + button_lines),
                         dialogue_title);
    unique_newt_form form(sym_newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    newtComponent textbox = sym_newtTextbox(2, 0, shape.text_columns, shape.text_lines, NEWT_FLAG_WRAP);
    sym_newtTextboxSetText(textbox, text);
    sym_newtFormAddComponent(form.get(), textbox);
    newtComponent buttons[2] = {};
    int spacing = shape.columns / (count + 1);
    for (int i = 0; i < count && i < 2; ++i) {
        int width = static_cast<int>(strlen(labels[i])) + 4;
        buttons[i] = sym_newtButton(spacing * (i + 1) - width / 2, shape.text_lines, labels[i]);
        sym_newtFormAddComponent(form.get(), buttons[i]);
    }
    sym_newtFormAddHotKey(form.get(), escape_key);
    sym_newtFormSetTimer(form.get(), 1000);
    watch_for_screen_events(form.get());

    return run_window(session, form.get(), [&](const newtExitStruct &exit, window_end *end) {
        *end = window_end::closed;
        if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY && exit.u.key == escape_key)
            return true;
        for (int i = 0; exit.reason == newtExitStruct::NEWT_EXIT_COMPONENT && i < count && i < 2; ++i) {
            if (exit.u.co == buttons[i])
                *chosen = i;
        }
        return *chosen >= 0;
    });
}

// Only an explicit "Open" opens a root shell: Escape, Cancel and every event are a no.
window_end ask_to_open_shell(screen_session &session, bool *open)
{
    constexpr const char *labels[] = {"Open", "Cancel"};
    int chosen = -1;
    window_end end = run_button_window(
        session, "Open a root maintenance shell? Provisioning services continue in the background.", labels, 2, &chosen);
    *open = end == window_end::closed && chosen == 0;
    return end;
}

window_end show_shell_failure(screen_session &session, int error)
{
    char message[160];
    format_text(message, sizeof message, "The maintenance shell could not be opened: %s", strerror(error));
    constexpr const char *labels[] = {"Close"};
    int chosen = -1;
    return run_button_window(session, message, labels, 1, &chosen);
}

}  // namespace

window_end run_shell_dialogue(screen_session &session)
{
    bool open = false;
    window_end end = ask_to_open_shell(session, &open);
    if (end != window_end::closed || !open)
        return end;
    take_terminal_from_screen(session);
    int result = session.host.run_maintenance_shell(session.terminal);
    // The operator may have resized the terminal meanwhile; a serial line cannot say so.
    typed_ahead kept = {};
    ask_size_again(session.terminal, &kept);
    give_keys_back(session.terminal, kept);
    // A stop that came during the shell ends the console now, without a last frame: the
    // windows still open close into nothing, and the terminal stays as the shell left it.
    if (stop_was_requested(session)) {
        give_up_screen_output(session.terminal);
        return window_end::stop;
    }
    if (!give_terminal_to_screen(session))
        return stop_was_requested(session) ? window_end::stop : window_end::failed;
    if (result != 0)
        return show_shell_failure(session, result);
    return window_end::closed;
}

// Owners for newt's windows, help lines and forms: each undoes its step when it leaves
// scope, so no way out of a window can skip a tear-down. The screen library itself is
// owned by the screen session.
#pragma once

#include <memory>
#include <type_traits>

#include "newt_library.h"

// Pops the window it opened; a window that newt refused is never popped, so the caller's
// window stays where it is.
class newt_window_guard {
public:
    newt_window_guard() = default;
    newt_window_guard(const newt_window_guard &) = delete;
    newt_window_guard &operator=(const newt_window_guard &) = delete;
    ~newt_window_guard()
    {
        if (open_)
            sym_newtPopWindow();
    }
    void open_centered(unsigned width, unsigned height, const char *title)
    {
        open_ = sym_newtCenteredWindow(width, height, title) == 0;
    }

private:
    bool open_ = false;
};

// Pops the help line it pushed, showing the one below again.
class newt_help_line_guard {
public:
    newt_help_line_guard() = default;
    newt_help_line_guard(const newt_help_line_guard &) = delete;
    newt_help_line_guard &operator=(const newt_help_line_guard &) = delete;
    ~newt_help_line_guard()
    {
        if (pushed_)
            sym_newtPopHelpLine();
    }
    void push(const char *text)
    {
        sym_newtPushHelpLine(text);
        pushed_ = true;
    }

private:
    bool pushed_ = false;
};

// A form and, with it, every component added to it.
struct newt_form_destroyer {
    void operator()(newtComponent form) const { sym_newtFormDestroy(form); }
};
using unique_newt_form = std::unique_ptr<std::remove_pointer_t<newtComponent>, newt_form_destroyer>;

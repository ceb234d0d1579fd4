// Owners for the newt screen, its windows, help lines and forms, and for an open journal:
// each undoes its step when it leaves scope, so no way out of a window can skip a tear-down.
#pragma once

#include <memory>
#include <newt.h>
#include <systemd/sd-journal.h>
#include <type_traits>

// newtFinished once newtInit has succeeded.
class newt_session_guard {
public:
    newt_session_guard() = default;
    newt_session_guard(const newt_session_guard &) = delete;
    newt_session_guard &operator=(const newt_session_guard &) = delete;
    ~newt_session_guard()
    {
        if (started_)
            newtFinished();
    }
    // Starts newt; false when it could not, and then there is nothing to finish.
    bool start()
    {
        started_ = newtInit() == 0;
        return started_;
    }

private:
    bool started_ = false;
};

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
            newtPopWindow();
    }
    void open_centered(unsigned width, unsigned height, const char *title)
    {
        open_ = newtCenteredWindow(width, height, title) == 0;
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
            newtPopHelpLine();
    }
    void push(const char *text)
    {
        newtPushHelpLine(text);
        pushed_ = true;
    }

private:
    bool pushed_ = false;
};

// A form and, with it, every component added to it.
struct newt_form_destroyer {
    void operator()(newtComponent form) const { newtFormDestroy(form); }
};
using unique_newt_form = std::unique_ptr<std::remove_pointer_t<newtComponent>, newt_form_destroyer>;

struct journal_closer {
    void operator()(sd_journal *journal) const { sd_journal_close(journal); }
};
using unique_journal = std::unique_ptr<sd_journal, journal_closer>;

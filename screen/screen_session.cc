#include "screen_session.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "console_signals.h"
#include "line_speed.h"
#include "newt_library.h"
#include "slang_library.h"

namespace {

// Bytes the screen library has sent to the terminal so far; 0 without its terminal layer.
uint64_t screen_output_count()
{
    return slang_library_loaded() ? *sym_SLtt_Num_Chars_Output : 0;
}

// The library starts or resumes from output_count on and draws a whole frame: the
// repaints are paced from here, at the line's rate (none without the terminal layer,
// whose rows the slices need).
void start_screen_repaints(screen_session &session, uint64_t output_count)
{
    int columns = 0;
    int lines = 0;
    sym_newtGetScreenSize(&columns, &lines);
    int rate = slang_library_loaded() ? line_bytes_per_second(session.terminal.output_fd) : 0;
    start_paced_repaint(&session.repaint, rate, lines, output_count, monotonic_milliseconds());
}

// One slice of the repaint: its rows rewritten whole, whatever the terminal shows there.
void send_repaint_slice(screen_session &session)
{
    repaint_slice slice = next_repaint_slice(session.repaint);
    if (slang_library_loaded()) {
        sym_SLsmg_touch_lines(slice.first_row, static_cast<unsigned>(slice.row_count));
        sym_newtRefresh();
    } else {
        sym_newtResizeScreen(1);
    }
    note_slice_sent(&session.repaint, slice, screen_output_count(), monotonic_milliseconds());
}

// What every start and resume of the screen library needs after it: the library installs
// its own size handler, which would only note a new size and never lay the windows out
// again, and sets its own terminal modes, in which Ctrl-L is not yet the redraw key.
void rearm_after_library(screen_session &session)
{
    install_console_signals(signal_mode_full_screen);
    bind_redraw_key(session.terminal);
}

// Suspends and resumes at once: after a stop, the shell that continued the console may
// have left the terminal in its own modes (line editing, echo) and its own text on the
// screen.
bool reclaim_terminal(screen_session &session)
{
    // Continued in the background (bg): the terminal is another program's now, and even
    // the library's own reset of its modes would change it.
    if (!wait_until_in_front(session.terminal, *session.host.stop_requested))
        return false;
    take_terminal_from_screen(session);
    return give_terminal_to_screen(session);
}

}  // namespace

screen_session::~screen_session()
{
    if (!started)
        return;
    bool stopped = *host.stop_requested != 0;
    // On a stop, the frame is torn down anyway: the library's last writes go nowhere, and
    // the line is left only the reset, on every line that takes bytes at all.
    if (stopped)
        give_up_screen_output(terminal);
    // A suspended library has left the display already (the shell had the terminal).
    if (!suspended)
        sym_newtFinished();
    leave_full_screen(terminal);
    if (stopped && !suspended)
        finish_display_after_stop(terminal);
    install_console_signals(signal_mode_line_on_terminal);
}

bool give_terminal_to_screen(screen_session &session)
{
    if (!wait_until_in_front(session.terminal, *session.host.stop_requested))
        return false;
    uint64_t output_count = screen_output_count();
    if (!session.started) {
        session.started = sym_newtInit() == 0;
        if (!session.started)
            return false;
        enter_full_screen(session.terminal);
        rearm_after_library(session);
        start_screen_repaints(session, output_count);
        return true;
    }
    enter_full_screen(session.terminal);
    // Resuming makes the library set its terminal modes again and redraw every cell from
    // what it holds, over whatever another program wrote meanwhile.
    sym_newtResume();
    session.suspended = false;
    rearm_after_library(session);
    sym_newtCursorOff();
    sym_newtRefresh();
    start_screen_repaints(session, output_count);
    return true;
}

void take_terminal_from_screen(screen_session &session)
{
    if (!session.started || session.suspended)
        return;
    sym_newtSuspend();
    session.suspended = true;
    leave_full_screen(session.terminal);
    install_console_signals(signal_mode_line_on_terminal);
}

screen_event next_screen_event(screen_session &session)
{
    unsigned events = take_console_events();
    if (events & console_event_stop)
        return screen_event::stop;
    // Ctrl-L: a serial line is asked for its size first, so that a new one lays the
    // screen out anew.
    if (events & console_event_redraw) {
        typed_ahead kept = {};
        ask_size_again(session.terminal, &kept);
        give_keys_back(session.terminal, kept);
    }
    // Looked at every time, not only on a signal: during the maintenance shell the
    // console is not the terminal's foreground and hears of no new size.
    if (laid_out_size_stale(session.terminal))
        return screen_event::relayout;
    if (events == 0)
        return screen_event::none;
    // The redraw key, or a resize back to the laid-out size: the console held the terminal
    // all along, so its modes are the library's still, and only the cells are in doubt.
    // They go out again slice by slice, keys read between, as the line takes them.
    if (!(events & console_event_continue)) {
        repaint_at_once(&session.repaint);
        return screen_event::repaint;
    }
    if (!reclaim_terminal(session))
        return stop_was_requested(session) ? screen_event::stop : screen_event::relayout;
    // A new size may have come while the console was taking the terminal back.
    return laid_out_size_stale(session.terminal) ? screen_event::relayout : screen_event::repaint;
}

void watch_for_screen_events(newtComponent form)
{
    if (console_event_fd() >= 0)
        sym_newtFormWatchFd(form, console_event_fd(), NEWT_FD_READ);
}

namespace {

constexpr int pass_milliseconds = 1000;

}  // namespace

void wait_for_next_pass(screen_session &session, newtComponent form, newtExitStruct *exit)
{
    int64_t pass_end = monotonic_milliseconds() + pass_milliseconds;
    exit->reason = newtExitStruct::NEWT_EXIT_TIMER;
    while (true) {
        // What the window drew before the wait keeps the line busy: no slice goes out
        // before it has.
        int64_t now = monotonic_milliseconds();
        note_screen_output(&session.repaint, screen_output_count(), now);
        int64_t until_pass_end = pass_end - now;
        if (until_pass_end <= 0)
            return;
        int64_t until_slice = milliseconds_until_slice(session.repaint, now);
        bool slice_first = until_slice < until_pass_end;
        // The event descriptor is -1 until the signals are prepared; poll skips it then.
        struct pollfd waits[] = {{STDIN_FILENO, POLLIN, 0}, {console_event_fd(), POLLIN, 0}};
        int ready = poll(waits, 2, static_cast<int>(slice_first ? until_slice : until_pass_end));
        // A wait that ran out is the deadline it waited for, whatever the clock says now.
        if (ready == 0 && !slice_first)
            return;
        if (ready == 0) {
            send_repaint_slice(session);
            continue;
        }
        if ((ready < 0 && errno == EINTR) || waits[1].revents != 0)
            return;
        // A terminal that answered the size question late answers into the keys; the
        // answer is taken out before the library reads them (its ESC would be Escape).
        take_late_size_answer(session.terminal);
        // Keys, or a line that is gone (the form reports that as its error): the form
        // takes them until the second is over, so a key that is not a hot key keeps the
        // pace.
        int64_t left = pass_end - monotonic_milliseconds();
        sym_newtFormSetTimer(form, left > 0 ? static_cast<int>(left) : 1);
        sym_newtFormRun(form, exit);
        return;
    }
}

void run_window_form(screen_session &session, newtComponent form, bool *drawn, newtExitStruct *exit)
{
    *exit = {};
    if (*drawn) {
        wait_for_next_pass(session, form, exit);
        return;
    }
    *drawn = true;
    sym_newtFormSetTimer(form, 1);
    sym_newtFormRun(form, exit);
    sym_newtFormSetTimer(form, pass_milliseconds);
}

bool stop_was_requested(const screen_session &session)
{
    return *session.host.stop_requested != 0;
}

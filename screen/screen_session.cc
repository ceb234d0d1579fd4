#include "screen_session.h"

#include <newt.h>

#include "terminal_events.h"

screen_session::~screen_session()
{
    if (!started)
        return;
    leave_full_screen(terminal);
    newtFinished();
}

bool start_screen(screen_session &session)
{
    session.started = newtInit() == 0;
    if (!session.started)
        return false;
    enter_full_screen(session.terminal);
    // After newtInit, which installs the library's own handler for size changes: the
    // library would only note the new size, never lay the windows out again.
    watch_terminal_events();
    return true;
}

void suspend_screen(screen_session &session)
{
    newtSuspend();
    leave_full_screen(session.terminal);
}

void resume_screen(screen_session &session)
{
    enter_full_screen(session.terminal);
    // Resuming makes the library set its terminal modes again and redraw from what it
    // holds, over whatever another program wrote meanwhile; it also puts its own size
    // handler back, which ours replaces again.
    newtResume();
    watch_terminal_events();
    newtCursorOff();
    newtResizeScreen(1);
}

void reclaim_terminal(screen_session &session)
{
    suspend_screen(session);
    resume_screen(session);
}

bool answer_terminal_event(screen_session &session)
{
    if (!take_terminal_event())
        return true;
    if (laid_out_size_stale(session.terminal))
        return false;
    reclaim_terminal(session);
    return true;
}

void watch_for_terminal_events(newtComponent form)
{
    if (terminal_event_fd() >= 0)
        newtFormWatchFd(form, terminal_event_fd(), NEWT_FD_READ);
}

bool stop_was_requested(const screen_session &session)
{
    return *session.host.stop_requested != 0;
}

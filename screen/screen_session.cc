#include "screen_session.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "newt_library.h"
#include "terminal_events.h"

namespace {

// What every start and resume of the screen library needs after it: the library installs
// its own size handler, which would only note a new size and never lay the windows out
// again, and sets its own terminal modes, in which Ctrl-L is not yet the redraw key.
void rearm_after_library(screen_session &session)
{
    watch_terminal_events();
    bind_redraw_key(session.terminal);
}

}  // namespace

screen_session::~screen_session()
{
    if (!started)
        return;
    leave_full_screen(terminal);
    sym_newtFinished();
}

bool start_screen(screen_session &session)
{
    session.started = sym_newtInit() == 0;
    if (!session.started)
        return false;
    enter_full_screen(session.terminal);
    rearm_after_library(session);
    return true;
}

void suspend_screen(screen_session &session)
{
    sym_newtSuspend();
    leave_full_screen(session.terminal);
}

void resume_screen(screen_session &session)
{
    enter_full_screen(session.terminal);
    // Resuming makes the library set its terminal modes again and redraw from what it
    // holds, over whatever another program wrote meanwhile.
    sym_newtResume();
    rearm_after_library(session);
    sym_newtCursorOff();
    sym_newtResizeScreen(1);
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
        sym_newtFormWatchFd(form, terminal_event_fd(), NEWT_FD_READ);
}

namespace {

constexpr int pass_milliseconds = 1000;

int milliseconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

}  // namespace

void wait_for_next_pass(newtComponent form, newtExitStruct *exit)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    exit->reason = newtExitStruct::NEWT_EXIT_TIMER;
    // The event descriptor is -1 until the events are watched; poll skips it then.
    struct pollfd waits[] = {{STDIN_FILENO, POLLIN, 0}, {terminal_event_fd(), POLLIN, 0}};
    int ready = poll(waits, 2, pass_milliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR) || waits[1].revents != 0)
        return;
    // Keys, or a line that is gone (the form reports that as its error): the form takes
    // them until the second is over, so a key that is not a hot key keeps the pace.
    int left = pass_milliseconds - milliseconds_since(start);
    sym_newtFormSetTimer(form, left > 0 ? left : 1);
    sym_newtFormRun(form, exit);
}

bool stop_was_requested(const screen_session &session)
{
    return *session.host.stop_requested != 0;
}

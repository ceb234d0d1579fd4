#include "screen_repaint.h"

#include <newt.h>

#include "terminal_size.h"

void reclaim_terminal()
{
    // Suspending and resuming makes the library set its terminal modes again and redraw
    // from what it holds, over whatever another program wrote meanwhile.
    newtSuspend();
    newtResume();
    watch_terminal_events();
    newtCursorOff();
    newtResizeScreen(1);
}

bool answer_terminal_event()
{
    if (!take_terminal_event())
        return true;
    if (laid_out_size_stale())
        return false;
    reclaim_terminal();
    return true;
}

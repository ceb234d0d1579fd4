#include "screen_repaint.h"

#include <newt.h>

#include "terminal_size.h"

bool answer_terminal_event()
{
    if (!take_terminal_event())
        return true;
    if (laid_out_size_stale())
        return false;
    // Repaints from what the library holds, so whatever another program left on the
    // terminal meanwhile is overwritten.
    newtResizeScreen(1);
    return true;
}

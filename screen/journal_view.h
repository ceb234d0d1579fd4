// The F3 window: recent journal entries of the Ondrela services, wrapped to the list's
// width, re-read once a second and following the newest line until the operator scrolls.
#pragma once

#include "screen_session.h"

// Shows the viewer until F3 or Escape (closed), a new terminal size (relayout), a stop
// request or a form error; the screen under it is restored on return.
window_end show_journal(screen_session &session);

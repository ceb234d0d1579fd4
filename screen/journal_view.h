// The F3 window: recent journal entries of the Ondrela services, wrapped to the list's
// width, re-read once a second and following the newest line until the operator scrolls.
#pragma once

#include "screen_session.h"

// Shows the viewer until F3 or Escape (or a form error, or a stop request); the screen
// under it is restored on return.
void show_journal(screen_session &session);

// The full-screen status console.
#pragma once

// 0 when it ended because a stop was requested; -1 when the screen could not start or the
// form failed, so that the caller falls back to line mode.
int run_status_screen();

// The diagnostics report: every fact of a snapshot, grouped by section, as plain text.
#pragma once

#include <cstddef>

#include "status_snapshot.h"

// Writes the report into buffer (cut to capacity - 1 and NUL-terminated) and returns
// the length of the whole report, like snprintf.
int format_diagnostics(const status_snapshot &snapshot, char *buffer, size_t capacity);

// The diagnostics report: every fact of a snapshot, grouped by section, as plain text.
#pragma once

#include <cstddef>

#include "status_snapshot.h"

// Room for the longest report the snapshot's fields allow, and its NUL: every text filled
// to its field's size (a stage's detail and recovery 160 characters each, its code 63, the
// serial, UUID, target and DNS servers 191, the name lists 255, ...), the longest state
// keyword and both counters at ten digits. A report written into it is never cut; the
// report's unit test fills every field and holds the two to each other.
inline constexpr size_t diagnostics_report_capacity = 4423;

// Writes the report into buffer (cut to capacity - 1 and NUL-terminated) and returns
// the length of the whole report, like snprintf.
int format_diagnostics(const status_snapshot &snapshot, char *buffer, size_t capacity);

// The one-screen summary both interfaces show, derived from a snapshot, and the test
// that tells whether a new summary differs from the one on screen.
#pragma once

#include <cstdint>

#include "status_snapshot.h"

inline constexpr int status_view_row_count = 15;
// Row 2 ("In stage") changes every second and takes no part in the change test.
inline constexpr int status_view_in_stage_row = 1;

struct status_view_row {
    char label[24];
    char value[161];
};

struct status_view {
    char title[192];
    status_view_row rows[status_view_row_count];
    int32_t severity;  // 2 FAILED, 1 DEGRADED, else 0
};

void build_status_view(const status_snapshot &snapshot, status_view *view);

// 1 when severity, title or any row but "In stage" differs, else 0.
int status_view_changed(const status_view &previous, const status_view &current);

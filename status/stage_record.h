// One stage status file ("<status dir>/<stage>.env") read and validated into a record,
// and the texts the console shows for it.
#pragma once

#include <cstdint>

#include "line_reader.h"

// The state keywords a stage may publish, in their fixed order.
inline constexpr const char *stage_state[] = {
    "STARTING", "IDLE",    "WAITING_FOR_LINK", "CONFIGURING_NETWORK", "CONTACTING_VORN",
    "ACTION_RECEIVED", "RUNNING", "READY", "DEGRADED", "FAILED",
};

struct stage_record {
    bool valid;
    char state[32];
    char detail[161];
    char code[64];
    char recovery[161];
    char node_name[64];
    char action[64];
    char target[192];
    uint64_t started_seconds;
    uint64_t updated_seconds;
    uint32_t attempt;
    uint32_t attempt_limit;
    uint32_t next_retry_seconds;
    uint32_t progress_percent;
    bool has_attempt;
    bool has_attempt_limit;
    bool has_next_retry;
    bool has_progress;
};

// Loads stage from VORN_STATUS_DIR (default /run/vorn/status), or from directory, reading
// its file once; invalid records are all zero.
stage_record load_stage_record(const char *stage);
stage_record load_stage_record(const input_directory &directory, const char *stage);

// State and detail texts of a record: "unavailable" / "No status record" when invalid.
void describe_stage(const stage_record &record, char (&state_text)[32], char (&detail_text)[161]);

// False for the empty text, firmware filler words and the console's own placeholders.
bool is_reported_value(const char *text);

// One stage status file ("<status dir>/<stage>.env") read and validated into a record.
#pragma once

#include <cstdint>

#include "line_reader.h"
#include "stage_state.h"

// An absent optional text is empty; an invalid record is all zero.
struct stage_record {
    bool valid;
    stage_state state;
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

// Loads stage from the status directory, reading its file once. A stage name that could
// leave the directory, a missing or unreadable file, a wrong SCHEMA, an unknown STATE or a
// missing UPDATED_SECONDS give an invalid record.
stage_record load_stage_record(const input_directory &status_dir, const char *stage);

// Whether the record is valid and in state.
constexpr bool has_state(const stage_record &record, stage_state state)
{
    return record.valid && record.state == state;
}

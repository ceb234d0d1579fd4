#include "stage_record.h"

#include <cstdio>
#include <string_view>

#include "file_lookup.h"
#include "text_rules.h"

namespace {

constexpr size_t stage_path_size = 192;

bool is_stage_state(std::string_view text)
{
    for (std::string_view keyword : stage_state) {
        if (text == keyword)
            return true;
    }
    return false;
}

// Reads an optional bounded counter; the flag stays false when the value is absent,
// malformed or above the bound.
void read_bounded(const char *path, const char *key, uint64_t bound, uint32_t &field, bool &flag)
{
    uint64_t number = 0;
    if (read_env_unsigned(path, key, &number) && number <= bound) {
        field = static_cast<uint32_t>(number);
        flag = true;
    }
}

}  // namespace

stage_record load_stage_record(const char *stage)
{
    stage_record record{};
    const char *directory = env_or_default("VORN_STATUS_DIR", "/run/vorn/status");
    if (!is_safe_name(stage))
        return record;
    char path[stage_path_size];
    snprintf(path, sizeof path, "%s/%s.env", directory, stage);

    char schema[8] = "";
    if (!read_env_value(path, "SCHEMA", schema, sizeof schema) || std::string_view(schema) != "1")
        return record;
    if (!read_env_value(path, "STATE", record.state, sizeof record.state) || !is_stage_state(record.state))
        return stage_record{};
    if (!read_env_unsigned(path, "UPDATED_SECONDS", &record.updated_seconds))
        return stage_record{};
    if (!read_env_unsigned(path, "STARTED_SECONDS", &record.started_seconds))
        record.started_seconds = record.updated_seconds;

    read_env_value(path, "DETAIL", record.detail, sizeof record.detail);
    read_env_value(path, "CODE", record.code, sizeof record.code);
    read_env_value(path, "RECOVERY", record.recovery, sizeof record.recovery);
    read_env_value(path, "NODE_NAME", record.node_name, sizeof record.node_name);
    read_env_value(path, "ACTION", record.action, sizeof record.action);
    read_env_value(path, "TARGET", record.target, sizeof record.target);

    read_bounded(path, "ATTEMPT", UINT32_MAX, record.attempt, record.has_attempt);
    read_bounded(path, "ATTEMPT_LIMIT", UINT32_MAX, record.attempt_limit, record.has_attempt_limit);
    read_bounded(path, "NEXT_RETRY_SECONDS", UINT32_MAX, record.next_retry_seconds, record.has_next_retry);
    read_bounded(path, "PROGRESS_PERCENT", 100, record.progress_percent, record.has_progress);

    record.valid = true;
    return record;
}

void describe_stage(const stage_record &record, char (&state_text)[32], char (&detail_text)[161])
{
    if (!record.valid) {
        format_text(state_text, sizeof state_text, "%s", "unavailable");
        format_text(detail_text, sizeof detail_text, "%s", "No status record");
        return;
    }
    format_text(state_text, sizeof state_text, "%s", record.state);
    format_text(detail_text, sizeof detail_text, "%s", record.detail[0] ? record.detail : "No detail");
}

bool is_reported_value(const char *text)
{
    constexpr std::string_view placeholders[] = {
        "None", "Not Specified", "To be filled by O.E.M.", "not reported", "unknown",
    };
    std::string_view value(text);
    if (value.empty())
        return false;
    for (std::string_view placeholder : placeholders) {
        if (value == placeholder)
            return false;
    }
    return true;
}

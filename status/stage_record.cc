#include "stage_record.h"

#include <cstdio>
#include <string_view>

#include "file_lookup.h"
#include "placeholder.h"
#include "status_inputs.h"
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

// Keeps an optional bounded counter; the flag stays false when the value is absent,
// malformed or above the bound.
void keep_bounded(const key_lookup &lookup, uint64_t bound, uint32_t &field, bool &flag)
{
    uint64_t number = 0;
    if (lookup.found && parse_unsigned(lookup.destination, &number) && number <= bound) {
        field = static_cast<uint32_t>(number);
        flag = true;
    }
}

// Number texts are cut to this before conversion, as read_env_unsigned does.
constexpr size_t number_text_size = 32;

}  // namespace

stage_record load_stage_record(const char *stage)
{
    return load_stage_record(input_directory(input_location(status_input::status_dir)), stage);
}

stage_record load_stage_record(const input_directory &directory, const char *stage)
{
    stage_record record{};
    if (!is_safe_name(stage))
        return record;
    char name[stage_path_size];
    join_path(name, sizeof name, {stage, ".env"});
    input_path path(directory, name);

    // The whole file is read once: each key's value comes from the same version of it.
    char schema[8] = "";
    char updated[number_text_size] = "";
    char started[number_text_size] = "";
    char attempt[number_text_size] = "";
    char attempt_limit[number_text_size] = "";
    char next_retry[number_text_size] = "";
    char progress[number_text_size] = "";
    enum { schema_key, state_key, updated_key, started_key, attempt_key, limit_key, retry_key, progress_key };
    key_lookup lookups[] = {
        {"SCHEMA", schema, sizeof schema, false},
        {"STATE", record.state, sizeof record.state, false},
        {"UPDATED_SECONDS", updated, sizeof updated, false},
        {"STARTED_SECONDS", started, sizeof started, false},
        {"ATTEMPT", attempt, sizeof attempt, false},
        {"ATTEMPT_LIMIT", attempt_limit, sizeof attempt_limit, false},
        {"NEXT_RETRY_SECONDS", next_retry, sizeof next_retry, false},
        {"PROGRESS_PERCENT", progress, sizeof progress, false},
        {"DETAIL", record.detail, sizeof record.detail, false},
        {"CODE", record.code, sizeof record.code, false},
        {"RECOVERY", record.recovery, sizeof record.recovery, false},
        {"NODE_NAME", record.node_name, sizeof record.node_name, false},
        {"ACTION", record.action, sizeof record.action, false},
        {"TARGET", record.target, sizeof record.target, false},
    };
    if (!read_env_values(path, lookups))
        return stage_record{};

    if (!lookups[schema_key].found || std::string_view(schema) != "1")
        return stage_record{};
    if (!lookups[state_key].found || !is_stage_state(record.state))
        return stage_record{};
    if (!lookups[updated_key].found || !parse_unsigned(updated, &record.updated_seconds))
        return stage_record{};
    if (!lookups[started_key].found || !parse_unsigned(started, &record.started_seconds))
        record.started_seconds = record.updated_seconds;

    keep_bounded(lookups[attempt_key], UINT32_MAX, record.attempt, record.has_attempt);
    keep_bounded(lookups[limit_key], UINT32_MAX, record.attempt_limit, record.has_attempt_limit);
    keep_bounded(lookups[retry_key], UINT32_MAX, record.next_retry_seconds, record.has_next_retry);
    keep_bounded(lookups[progress_key], 100, record.progress_percent, record.has_progress);

    record.valid = true;
    return record;
}

void describe_stage(const stage_record &record, char (&state_text)[32], char (&detail_text)[161])
{
    if (!record.valid) {
        write_placeholder(state_text, placeholder::unavailable);
        write_placeholder(detail_text, placeholder::no_status_record);
        return;
    }
    format_text(state_text, sizeof state_text, "%s", record.state);
    format_text(detail_text, sizeof detail_text, "%s", or_placeholder(record.detail, placeholder::no_detail));
}

bool is_reported_value(const char *text)
{
    constexpr std::string_view placeholders[] = {
        // Filler words of firmware identity tables, and the console's own words for a
        // fact it could not find.
        "None", "Not Specified", "To be filled by O.E.M.", placeholder_text(placeholder::not_reported),
        placeholder_text(placeholder::unknown),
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

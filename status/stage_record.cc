/*
 * Reads one stage's .env file into a stage_record, in a single pass over the file. Texts go
 * straight into the record, while numbers and keywords land in local buffers and are converted
 * afterwards. Schema, state and update time are required, and a failure in any of them yields an
 * empty record; the other values are optional.
 */
#include "stage_record.h"

#include <string_view>

#include "file_lookup.h"
#include "text_rules.h"

namespace {

constexpr size_t stage_path_size = 192;

// Keeps an optional bounded counter; the flag stays false when the value is absent,
// malformed or above the bound.
void keep_bounded(const key_lookup &lookup, uint64_t bound, uint32_t &field, bool &flag)
{
    // The bound is checked on the 64-bit value before it is narrowed: 4294967296 would otherwise
    // become 0. With a bound of 100, 100 is kept, while 101 leaves both field and flag untouched.
    uint64_t number = 0;
    if (lookup.found && parse_unsigned(lookup.destination, &number) && number <= bound) {
        field = static_cast<uint32_t>(number);
        flag = true;
    }
}

// Number texts are cut to this before conversion, as read_env_unsigned does.
constexpr size_t number_text_size = 32;

}  // namespace

stage_record load_stage_record(const input_directory &directory, const char *stage)
{
    stage_record record{};
    // The stage becomes part of a file name, so it is checked before the path is built.
    if (!is_safe_name(stage))
        return record;
    char name[stage_path_size];
    join_path(name, sizeof name, {stage, ".env"});
    input_path path(directory, name);

    // The whole file is read once: each key's value comes from the same version of it.
    char schema[8] = "";
    char state[32] = "";  // the keyword, parsed once below
    char updated[number_text_size] = "";
    char started[number_text_size] = "";
    char attempt[number_text_size] = "";
    char attempt_limit[number_text_size] = "";
    char next_retry[number_text_size] = "";
    char progress[number_text_size] = "";
    // These index the first eight rows of lookups, so both lists must keep the same order. The
    // later rows need no index, as they write directly into the record.
    enum { schema_key, state_key, updated_key, started_key, attempt_key, limit_key, retry_key, progress_key };
    key_lookup lookups[] = {
        {"SCHEMA", schema, sizeof schema, false},
        {"STATE", state, sizeof state, false},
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
    // Texts may already be in record when a check fails, so this and the checks below return a
    // fresh one.
    if (!read_env_values(path, lookups))
        return stage_record{};

    // Compared as text, so "01" is refused.
    if (!lookups[schema_key].found || std::string_view(schema) != "1")
        return stage_record{};
    if (!lookups[state_key].found || !parse_stage_state(state, &record.state))
        return stage_record{};
    if (!lookups[updated_key].found || !parse_unsigned(updated, &record.updated_seconds))
        return stage_record{};
    // Needs the update time parsed above: without a usable start, the stage counts as started when
    // it was last updated.
    if (!lookups[started_key].found || !parse_unsigned(started, &record.started_seconds))
        record.started_seconds = record.updated_seconds;

    keep_bounded(lookups[attempt_key], UINT32_MAX, record.attempt, record.has_attempt);
    keep_bounded(lookups[limit_key], UINT32_MAX, record.attempt_limit, record.has_attempt_limit);
    keep_bounded(lookups[retry_key], UINT32_MAX, record.next_retry_seconds, record.has_next_retry);
    keep_bounded(lookups[progress_key], 100, record.progress_percent, record.has_progress);

    // Set last, once the required values have passed.
    record.valid = true;
    return record;
}

#include "status_snapshot.h"

#include <cstring>
#include <string_view>

#include "cmdline.h"
#include "file_lookup.h"
#include "host_facts.h"
#include "line_reader.h"
#include "placeholder.h"
#include "stage_record.h"
#include "status_inputs.h"
#include "text_rules.h"

namespace {

bool has_state(const stage_record &record, std::string_view state)
{
    return record.valid && record.state == state;
}

uint64_t seconds_since(uint64_t uptime, uint64_t moment)
{
    return uptime > moment ? uptime - moment : 0;
}

// The four stage records of a pass.
struct stage_records {
    stage_record network;
    stage_record extensions;
    stage_record registration;
    stage_record action;
};

stage_records load_stage_records(const input_directory &status_dir)
{
    auto load = [&](const char *stage) { return load_stage_record(status_dir, stage); };
    return {load("network"), load("extensions"), load("registration"), load("action")};
}

const char *contact_text(const stage_records &stages, bool endpoint_configured)
{
    if (has_state(stages.registration, "ACTION_RECEIVED"))
        return "Action received";
    if (has_state(stages.registration, "CONTACTING_VORN"))
        return "Contacting";
    if (has_state(stages.registration, "FAILED"))
        return "Failed";
    if (has_state(stages.network, "READY"))
        return "Network ready";
    return endpoint_configured ? "Waiting" : "Not configured";
}

// The stage whose record the screen reports, or null when none controls.
const stage_record *controlling_record(const stage_records &stages, bool endpoint_configured)
{
    for (const stage_record *record : {&stages.network, &stages.extensions, &stages.registration}) {
        if (has_state(*record, "FAILED"))
            return record;
    }
    if (stages.action.valid)
        return &stages.action;
    if (stages.registration.valid)
        return &stages.registration;
    if (has_state(stages.network, "READY") && endpoint_configured)
        return nullptr;
    if (stages.network.valid)
        return &stages.network;
    return nullptr;
}

void format_progress(const stage_record &record, uint64_t uptime, status_snapshot &snapshot)
{
    if (record.has_progress) {
        format_text(snapshot.progress, sizeof snapshot.progress, "%u%%", record.progress_percent);
    } else if (record.has_attempt && record.has_attempt_limit) {
        uint64_t elapsed = seconds_since(uptime, record.updated_seconds);
        if (record.has_next_retry && record.next_retry_seconds > elapsed)
            format_text(snapshot.progress, sizeof snapshot.progress, "Attempt %u of %u; retry in %us",
                        record.attempt, record.attempt_limit,
                        static_cast<unsigned>(record.next_retry_seconds - elapsed));
        else
            format_text(snapshot.progress, sizeof snapshot.progress, "Attempt %u of %u", record.attempt,
                        record.attempt_limit);
    }
    set_known(snapshot, snapshot_fact::progress, snapshot.progress[0] != '\0');
}

void digest_record(const stage_record &record, uint64_t uptime, status_snapshot &snapshot)
{
    format_text(snapshot.state, sizeof snapshot.state, "%s", record.state);
    format_text(snapshot.activity, sizeof snapshot.activity, "%s", or_placeholder(record.detail, placeholder::no_detail));
    if (std::string_view(snapshot.state) == "FAILED")
        format_text(snapshot.error, sizeof snapshot.error, "%s%s%s", record.code, record.code[0] ? ": " : "",
                    record.detail);
    set_known(snapshot, snapshot_fact::error, snapshot.error[0] != '\0');
    format_text(snapshot.recovery, sizeof snapshot.recovery, "%s", record.recovery);
    set_known(snapshot, snapshot_fact::recovery, snapshot.recovery[0] != '\0');
    format_duration(seconds_since(uptime, record.started_seconds), snapshot.in_stage, sizeof snapshot.in_stage);
    format_progress(record, uptime, snapshot);
}

void choose_controlling_stage(const stage_records &stages, uint64_t uptime, bool endpoint_configured,
                              status_snapshot &snapshot)
{
    if (const stage_record *record = controlling_record(stages, endpoint_configured)) {
        digest_record(*record, uptime, snapshot);
        return;
    }
    uint64_t since = uptime;
    const char *state = "IDLE";
    const char *activity = "No Vorn endpoint configured";
    if (has_state(stages.network, "READY") && endpoint_configured) {
        state = "STARTING";
        activity = "Starting Vorn registration";
        since = seconds_since(uptime, stages.network.updated_seconds);
    } else if (endpoint_configured) {
        state = "STARTING";
        activity = "Waiting for Ondrela services";
    }
    format_text(snapshot.state, sizeof snapshot.state, "%s", state);
    format_text(snapshot.activity, sizeof snapshot.activity, "%s", activity);
    format_duration(since, snapshot.in_stage, sizeof snapshot.in_stage);
}

void describe_stages(const stage_records &stages, status_snapshot &snapshot)
{
    describe_stage(stages.network, snapshot.network_state, snapshot.network_detail);
    describe_stage(stages.extensions, snapshot.extensions_state, snapshot.extensions_detail);
    describe_stage(stages.registration, snapshot.registration_state, snapshot.registration_detail);
    describe_stage(stages.action, snapshot.action_state, snapshot.action_detail);
    set_known(snapshot, snapshot_fact::network_record, stages.network.valid);
    set_known(snapshot, snapshot_fact::extensions_record, stages.extensions.valid);
    set_known(snapshot, snapshot_fact::registration_record, stages.registration.valid);
    set_known(snapshot, snapshot_fact::action_record, stages.action.valid);
}

}  // namespace

void collect_status(status_snapshot *snapshot)
{
    // Every input is resolved once, and every file read once, at most: each value of the
    // pass comes from one reading of its file.
    status_inputs inputs = resolve_status_inputs();
    stage_records stages = load_stage_records(input_directory(inputs[status_input::status_dir]));
    uint64_t uptime = read_uptime_seconds(inputs[status_input::uptime_file]);
    unique_chars cmdline_text = read_first_line(inputs[status_input::cmdline_file]);
    const char *cmdline = cmdline_text ? cmdline_text.get() : "";
    input_directory sys_root(inputs[status_input::sys_root]);
    input_directory proc_root(inputs[status_input::proc_root]);

    status_snapshot &facts = *snapshot;
    memset(snapshot, 0, sizeof *snapshot);
    describe_stages(stages, facts);
    collect_names(stages.registration, inputs[status_input::response_file], facts);
    collect_release(inputs[status_input::os_release], facts);
    collect_kernel_identity(facts);
    collect_firmware(facts.architecture, cmdline, sys_root, proc_root, facts);
    collect_boot_loader(cmdline, facts);
    collect_serial_and_uuid(facts.architecture, sys_root, proc_root, facts);
    network_state network = read_network_state(inputs[status_input::state_file]);
    bool endpoint_configured = collect_endpoint(cmdline, network, facts);
    collect_network(network, cmdline, sys_root, facts);
    collect_action(stages.action, stages.registration, inputs[status_input::destiny_file], cmdline, facts);
    format_text(facts.contact, sizeof facts.contact, "%s", contact_text(stages, endpoint_configured));
    collect_inventories(inputs[status_input::extension_dir], inputs[status_input::provider_dir], facts);

    cmdline = "";
    cmdline_text.reset();
    choose_controlling_stage(stages, uptime, endpoint_configured, facts);
}

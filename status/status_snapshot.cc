#include "status_snapshot.h"

#include <cstring>

#include "cmdline.h"
#include "file_lookup.h"
#include "host_facts.h"
#include "line_reader.h"
#include "stage_record.h"
#include "status_inputs.h"
#include "text_rules.h"

namespace {

// Gives 0 for a moment later than uptime, where the unsigned subtraction would wrap: uptime 130
// and moment 400 give 0, not a huge number.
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
    // The order must be that of the members of stage_records; they share one type, so a swapped
    // pair would still compile.
    return {load("network"), load("extensions"), load("registration"), load("action")};
}

// The first match wins, and registration is asked before the network. A registration record in
// another state says nothing here: with registration RUNNING and network READY the result is
// network_ready.
vorn_contact contact_of(const stage_records &stages, bool endpoint_configured)
{
    if (has_state(stages.registration, stage_state::action_received))
        return vorn_contact::action_received;
    if (has_state(stages.registration, stage_state::contacting_vorn))
        return vorn_contact::contacting;
    if (has_state(stages.registration, stage_state::failed))
        return vorn_contact::failed;
    if (has_state(stages.network, stage_state::ready))
        return vorn_contact::network_ready;
    return endpoint_configured ? vorn_contact::waiting : vorn_contact::not_configured;
}

// The stage whose record the screen reports, or null when none controls.
const stage_record *controlling_record(const stage_records &stages, bool endpoint_configured)
{
    for (const stage_record *record : {&stages.network, &stages.extensions, &stages.registration, &stages.action}) {
        if (has_state(*record, stage_state::failed))
            return record;
    }
    // The network stage watches its lease for as long as the node runs: one lost after
    // the later stages began is what the operator must see first, above a stage that
    // can only go on without it.
    if (has_state(stages.network, stage_state::degraded))
        return &stages.network;
    if (stages.action.valid)
        return &stages.action;
    if (stages.registration.valid)
        return &stages.registration;
    if (has_state(stages.network, stage_state::ready) && endpoint_configured)
        return nullptr;
    if (stages.network.valid)
        return &stages.network;
    return nullptr;
}

void format_progress(const stage_record &record, uint64_t uptime, fact<80> &progress)
{
    if (record.has_progress) {
        format_text(progress.text, sizeof progress.text, "%u%%", record.progress_percent);
    } else if (record.has_attempt && record.has_attempt_limit) {
        uint64_t elapsed = seconds_since(uptime, record.updated_seconds);
        // The strict comparison drops a retry that is already due and keeps the subtraction below
        // from wrapping. With NEXT_RETRY_SECONDS=45, an update at 100 and uptime 130, 30 seconds
        // have passed and 15 are shown. The difference is never more than next_retry_seconds, so
        // the cast loses nothing.
        if (record.has_next_retry && record.next_retry_seconds > elapsed)
            format_text(progress.text, sizeof progress.text, "Attempt %u of %u; retry in %us", record.attempt,
                        record.attempt_limit, static_cast<unsigned>(record.next_retry_seconds - elapsed));
        else
            format_text(progress.text, sizeof progress.text, "Attempt %u of %u", record.attempt,
                        record.attempt_limit);
    }
    // When neither branch ran, the text is still the zeroed one from collect_status, so progress
    // stays empty.
    known_if_not_empty(progress);
}

void digest_record(const stage_record &record, uint64_t uptime, status_snapshot &snapshot)
{
    snapshot.state = record.state;
    set_fact_unless_empty(snapshot.activity, record.detail);
    if (record.state == stage_state::failed) {
        // The separator depends on the code, so a record with only a DETAIL shows it without a
        // leading colon. Code and detail together can be longer than the field, and the text is
        // then cut to 160 characters.
        format_text(snapshot.error.text, sizeof snapshot.error.text, "%s%s%s", record.code,
                    record.code[0] ? ": " : "", record.detail);
        known_if_not_empty(snapshot.error);
    }
    set_fact_unless_empty(snapshot.recovery, record.recovery);
    format_duration(seconds_since(uptime, record.started_seconds), snapshot.in_stage, sizeof snapshot.in_stage);
    format_progress(record, uptime, snapshot.progress);
}

void choose_controlling_stage(const stage_records &stages, uint64_t uptime, bool endpoint_configured,
                              status_snapshot &snapshot)
{
    if (const stage_record *record = controlling_record(stages, endpoint_configured)) {
        digest_record(*record, uptime, snapshot);
        return;
    }
    uint64_t since = uptime;
    stage_state state = stage_state::idle;
    const char *activity = "No Vorn endpoint configured";
    // Null from controlling_record has more than one cause; repeating its condition picks out the
    // ready network, whose time counts from that record's update. In the other cases it counts
    // from boot.
    if (has_state(stages.network, stage_state::ready) && endpoint_configured) {
        state = stage_state::starting;
        activity = "Starting Vorn registration";
        since = seconds_since(uptime, stages.network.updated_seconds);
    } else if (endpoint_configured) {
        state = stage_state::starting;
        activity = "Waiting for Ondrela services";
    }
    snapshot.state = state;
    set_fact(snapshot.activity, activity);
    format_duration(since, snapshot.in_stage, sizeof snapshot.in_stage);
}

stage_digest digest_of(const stage_record &record)
{
    stage_digest digest{};
    if (!record.valid)
        return digest;
    digest.valid = true;
    digest.state = record.state;
    set_fact_unless_empty(digest.detail, record.detail);
    set_fact_unless_empty(digest.code, record.code);
    set_fact_unless_empty(digest.recovery, record.recovery);
    return digest;
}

void digest_stages(const stage_records &stages, status_snapshot &snapshot)
{
    snapshot.network_stage = digest_of(stages.network);
    snapshot.extensions_stage = digest_of(stages.extensions);
    snapshot.registration_stage = digest_of(stages.registration);
    snapshot.action_stage = digest_of(stages.action);
}

}  // namespace

void collect_status(status_snapshot *snapshot)
{
    // Every input is resolved once, every file read once at most and the kernel asked for
    // its identity once: each value of the pass comes from one reading of its source, and
    // the kernel command line read here is the one every step that looks at it is given.
    status_inputs inputs = resolve_status_inputs();
    stage_records stages = load_stage_records(input_directory(inputs[status_input::status_dir]));
    uint64_t uptime = read_uptime_seconds(inputs[status_input::uptime_file]);
    unique_chars cmdline_text = read_first_line(inputs[status_input::cmdline_file]);
    const char *cmdline = cmdline_text ? cmdline_text.get() : "";
    input_directory sys_root(inputs[status_input::sys_root]);
    input_directory proc_root(inputs[status_input::proc_root]);

    status_snapshot &facts = *snapshot;
    memset(snapshot, 0, sizeof *snapshot);
    digest_stages(stages, facts);
    struct utsname identity;
    const struct utsname *kernel = ask_kernel_identity(&identity) ? &identity : nullptr;
    collect_names(kernel, stages.registration, inputs[status_input::response_file], facts);
    collect_release(inputs[status_input::os_release], facts);
    collect_kernel_identity(kernel, facts);
    collect_firmware(facts.architecture.text, cmdline, sys_root, proc_root, facts);
    collect_boot_loader(cmdline, facts);
    collect_serial_and_uuid(facts.architecture.text, sys_root, proc_root, facts);
    network_state network = read_network_state(inputs[status_input::state_file]);
    bool endpoint_configured = collect_endpoint(cmdline, network, facts);
    collect_network(network, cmdline, sys_root, facts);
    collect_action(stages.action, stages.registration, inputs[status_input::destiny_file], cmdline, facts);
    facts.contact = contact_of(stages, endpoint_configured);
    collect_inventories(inputs[status_input::extension_dir], inputs[status_input::provider_dir], facts);

    cmdline = "";
    cmdline_text.reset();
    choose_controlling_stage(stages, uptime, endpoint_configured, facts);
}

#include "status_snapshot.h"

#include <cstring>
#include <string_view>

#include "cmdline.h"
#include "collection_pass.h"
#include "file_lookup.h"
#include "host_facts.h"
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

const char *contact_text(const collection_pass &pass)
{
    if (has_state(pass.registration, "ACTION_RECEIVED"))
        return "Action received";
    if (has_state(pass.registration, "CONTACTING_VORN"))
        return "Contacting";
    if (has_state(pass.registration, "FAILED"))
        return "Failed";
    if (has_state(pass.network, "READY"))
        return "Network ready";
    return pass.endpoint_configured ? "Waiting" : "Not configured";
}

// The stage whose record the screen reports, or null when none controls.
const stage_record *controlling_record(const collection_pass &pass)
{
    for (const stage_record *record : {&pass.network, &pass.extensions, &pass.registration}) {
        if (has_state(*record, "FAILED"))
            return record;
    }
    if (pass.action.valid)
        return &pass.action;
    if (pass.registration.valid)
        return &pass.registration;
    if (has_state(pass.network, "READY") && pass.endpoint_configured)
        return nullptr;
    if (pass.network.valid)
        return &pass.network;
    return nullptr;
}

void format_progress(const stage_record &record, uint64_t uptime, status_snapshot &snapshot)
{
    if (record.has_progress) {
        format_text(snapshot.progress, sizeof snapshot.progress, "%u%%", record.progress_percent);
        return;
    }
    if (!record.has_attempt || !record.has_attempt_limit)
        return;
    uint64_t elapsed = seconds_since(uptime, record.updated_seconds);
    if (record.has_next_retry && record.next_retry_seconds > elapsed)
        format_text(snapshot.progress, sizeof snapshot.progress, "Attempt %u of %u; retry in %us", record.attempt,
                    record.attempt_limit, static_cast<unsigned>(record.next_retry_seconds - elapsed));
    else
        format_text(snapshot.progress, sizeof snapshot.progress, "Attempt %u of %u", record.attempt,
                    record.attempt_limit);
}

void digest_record(const stage_record &record, uint64_t uptime, status_snapshot &snapshot)
{
    format_text(snapshot.state, sizeof snapshot.state, "%s", record.state);
    format_text(snapshot.activity, sizeof snapshot.activity, "%s", record.detail[0] ? record.detail : "No detail");
    if (std::string_view(snapshot.state) == "FAILED")
        format_text(snapshot.error, sizeof snapshot.error, "%s%s%s", record.code, record.code[0] ? ": " : "",
                    record.detail);
    format_text(snapshot.recovery, sizeof snapshot.recovery, "%s", record.recovery);
    format_duration(seconds_since(uptime, record.started_seconds), snapshot.in_stage, sizeof snapshot.in_stage);
    format_progress(record, uptime, snapshot);
}

void choose_controlling_stage(const collection_pass &pass, status_snapshot &snapshot)
{
    if (const stage_record *record = controlling_record(pass)) {
        digest_record(*record, pass.uptime, snapshot);
        return;
    }
    uint64_t since = pass.uptime;
    const char *state = "IDLE";
    const char *activity = "No Vorn endpoint configured";
    if (has_state(pass.network, "READY") && pass.endpoint_configured) {
        state = "STARTING";
        activity = "Starting Vorn registration";
        since = seconds_since(pass.uptime, pass.network.updated_seconds);
    } else if (pass.endpoint_configured) {
        state = "STARTING";
        activity = "Waiting for Ondrela services";
    }
    format_text(snapshot.state, sizeof snapshot.state, "%s", state);
    format_text(snapshot.activity, sizeof snapshot.activity, "%s", activity);
    format_duration(since, snapshot.in_stage, sizeof snapshot.in_stage);
}

}  // namespace

status_inputs resolve_status_inputs()
{
    return {
        env_or_default("VORN_CMDLINE_FILE", "/proc/cmdline"),
        env_or_default("VORN_OS_RELEASE", "/etc/os-release"),
        env_or_default("VORN_STATE_FILE", "/run/vorn/ondrela.env"),
        env_or_default("VORN_DESTINY_FILE", "/run/vorn/destiny"),
        env_or_default("VORN_RESPONSE_FILE", "/run/vorn/vorn-response.env"),
        env_or_default("VORN_SYS_ROOT", "/sys"),
        env_or_default("VORN_PROC_ROOT", "/proc"),
        env_or_default("VORN_EXTENSION_DIR", "/run/extensions"),
        env_or_default("VORN_PROVIDER_DIR", "/usr/share/vorn/ondrela/providers"),
    };
}

void collect_status(status_snapshot *snapshot)
{
    collection_pass pass{};
    pass.inputs = resolve_status_inputs();
    pass.network = load_stage_record("network");
    pass.extensions = load_stage_record("extensions");
    pass.registration = load_stage_record("registration");
    pass.action = load_stage_record("action");
    pass.uptime = read_uptime_seconds();
    unique_chars cmdline = read_first_line(pass.inputs.cmdline_file);
    pass.cmdline = cmdline ? cmdline.get() : "";

    status_snapshot &facts = *snapshot;
    memset(snapshot, 0, sizeof *snapshot);
    pass.endpoint_configured = find_cmdline_param(pass.cmdline, "vornd", facts.server, sizeof facts.server);
    describe_stage(pass.network, facts.network_state, facts.network_detail);
    describe_stage(pass.extensions, facts.extensions_state, facts.extensions_detail);
    describe_stage(pass.registration, facts.registration_state, facts.registration_detail);
    describe_stage(pass.action, facts.action_state, facts.action_detail);

    collect_names(pass, facts);
    collect_release(pass, facts);
    collect_kernel_identity(facts);
    collect_firmware(pass, facts);
    collect_boot_loader(pass, facts);
    collect_serial_and_uuid(pass, facts);
    bool interface_present = collect_network_state(pass, facts);
    collect_network_defaults(pass, interface_present, facts);
    collect_action(pass, facts);
    format_text(facts.contact, sizeof facts.contact, "%s", contact_text(pass));
    collect_inventories(pass, facts);

    pass.cmdline = "";
    cmdline.reset();
    choose_controlling_stage(pass, facts);
}

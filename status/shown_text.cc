#include "shown_text.h"

namespace {

// The fact is taken by reference because the returned pointer may lead into its text; a copy would
// be gone by the time the caller reads it. The known flag decides, not the text, so a known but
// empty fact reads as "" and not as the placeholder.
template <size_t N>
const char *known_or(const fact<N> &f, const char *missing)
{
    return f.known ? f.text : missing;
}

const char *stage_state_text(const stage_digest &stage)
{
    return stage.valid ? stage_state_keyword(stage.state) : "unavailable";
}

// Validity is tested before the detail, which gives three outcomes: no valid record reads "No
// status record", a valid one without a known detail reads "No detail", and otherwise the detail
// itself is shown.
const char *stage_detail_text(const stage_digest &stage)
{
    return stage.valid ? known_or(stage.detail, "No detail") : "No status record";
}

const char *contact_text(vorn_contact contact)
{
    switch (contact) {
    case vorn_contact::not_configured:
        return "Not configured";
    case vorn_contact::waiting:
        return "Waiting";
    case vorn_contact::network_ready:
        return "Network ready";
    case vorn_contact::contacting:
        return "Contacting";
    case vorn_contact::action_received:
        return "Action received";
    case vorn_contact::failed:
        return "Failed";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "";
}

// Before a usable interface is published there is no link to ask about yet; after, an
// unreadable link is unknown.
const char *link_text(const status_snapshot &s)
{
    // The lookup flag matters only while the link state is not known; a known state is shown
    // whatever the flag says.
    return known_or(s.link_state, s.link_looked_up ? "unknown" : "waiting");
}

}  // namespace

const char *shown_text(const status_snapshot &s, snapshot_field field)
{
    switch (field) {
    case snapshot_field::state:
        return stage_state_keyword(s.state);
    case snapshot_field::activity:
        return known_or(s.activity, "No detail");
    case snapshot_field::in_stage:
        return s.in_stage;
    case snapshot_field::progress:
        return known_or(s.progress, "none");
    case snapshot_field::error:
        return known_or(s.error, "");
    case snapshot_field::recovery:
        return known_or(s.recovery, "See diagnostics");
    case snapshot_field::network_state:
        return stage_state_text(s.network_stage);
    case snapshot_field::network_detail:
        return stage_detail_text(s.network_stage);
    case snapshot_field::network_code:
        return known_or(s.network_stage.code, "");
    case snapshot_field::network_recovery:
        return known_or(s.network_stage.recovery, "");
    case snapshot_field::extensions_state:
        return stage_state_text(s.extensions_stage);
    case snapshot_field::extensions_detail:
        return stage_detail_text(s.extensions_stage);
    case snapshot_field::extensions_code:
        return known_or(s.extensions_stage.code, "");
    case snapshot_field::extensions_recovery:
        return known_or(s.extensions_stage.recovery, "");
    case snapshot_field::registration_state:
        return stage_state_text(s.registration_stage);
    case snapshot_field::registration_detail:
        return stage_detail_text(s.registration_stage);
    case snapshot_field::registration_code:
        return known_or(s.registration_stage.code, "");
    case snapshot_field::registration_recovery:
        return known_or(s.registration_stage.recovery, "");
    case snapshot_field::action_state:
        return stage_state_text(s.action_stage);
    case snapshot_field::action_detail:
        return stage_detail_text(s.action_stage);
    case snapshot_field::action_code:
        return known_or(s.action_stage.code, "");
    case snapshot_field::action_recovery:
        return known_or(s.action_stage.recovery, "");
    case snapshot_field::node_name:
        return known_or(s.node_name, "unassigned");
    case snapshot_field::host_name:
        return known_or(s.host_name, "unknown");
    case snapshot_field::serial:
        return known_or(s.serial, "not reported");
    case snapshot_field::uuid:
        return known_or(s.uuid, "not reported");
    case snapshot_field::release:
        return s.release;
    case snapshot_field::architecture:
        return known_or(s.architecture, "unknown");
    case snapshot_field::kernel:
        return known_or(s.kernel, "unknown");
    case snapshot_field::firmware:
        return known_or(s.firmware, "not reported");
    case snapshot_field::boot_loader:
        return known_or(s.boot_loader, "not reported");
    case snapshot_field::interface:
        return known_or(s.interface, "waiting");
    case snapshot_field::link_state:
        return link_text(s);
    case snapshot_field::method:
        return s.method;
    case snapshot_field::address:
        return known_or(s.address, "waiting");
    case snapshot_field::mac_address:
        return known_or(s.mac_address, "unknown");
    case snapshot_field::gateway:
        return known_or(s.gateway, "not reported");
    case snapshot_field::dns_servers:
        return known_or(s.dns_servers, "not reported");
    case snapshot_field::server:
        return known_or(s.server, "none");
    case snapshot_field::contact:
        return contact_text(s.contact);
    case snapshot_field::action_name:
        return known_or(s.action_name, "waiting");
    case snapshot_field::action_label:
        // An action not yet assigned is its own label.
        return known_or(s.action_label, "waiting");
    case snapshot_field::target:
        return known_or(s.target, "none");
    case snapshot_field::extension_names:
        return known_or(s.extension_names, "none");
    case snapshot_field::provider_names:
        return known_or(s.provider_names, "none");
    }
    return "";
}

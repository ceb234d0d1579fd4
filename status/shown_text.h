// How each field of a snapshot reads on the console. The summary (status_view.h) and the
// diagnostics report (diagnostics.h) both render through here, so this is the one place
// that writes the placeholder words for facts a pass could not find ("unknown",
// "not reported", "waiting", "none", "unassigned", "unavailable", ...), and a fact reads
// the same in both.
#pragma once

#include "status_snapshot.h"

// The fields of a snapshot that are shown as text.
enum class snapshot_field {
    state,
    activity,
    in_stage,
    progress,
    error,
    recovery,
    network_state,
    network_detail,
    network_code,
    network_recovery,
    extensions_state,
    extensions_detail,
    extensions_code,
    extensions_recovery,
    registration_state,
    registration_detail,
    registration_code,
    registration_recovery,
    action_state,
    action_detail,
    action_code,
    action_recovery,
    node_name,
    host_name,
    serial,
    uuid,
    release,
    architecture,
    kernel,
    firmware,
    boot_loader,
    interface,
    link_state,
    method,
    address,
    mac_address,
    gateway,
    dns_servers,
    server,
    contact,
    action_name,
    action_label,
    target,
    extension_names,
    provider_names,
};
inline constexpr int snapshot_field_count = static_cast<int>(snapshot_field::provider_names) + 1;

// The field's text when it is known, else the words for its absence; a stage's code and
// recovery have no such words (the empty text: the record gave none). The text lives in the
// snapshot or is a literal of the program; it is valid as long as the snapshot is.
const char *shown_text(const status_snapshot &snapshot, snapshot_field field);

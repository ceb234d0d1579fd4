// Everything one collection pass found about the node, and the pass that fills it.
#pragma once

#include <cstdint>

#include "fact.h"
#include "stage_state.h"

// One stage's record as the report shows it: its state and texts, when it has a record.
struct stage_digest {
    bool valid;          // a status record was found and accepted
    stage_state state;   // when valid
    fact<161> detail;    // DETAIL of a valid record; unknown when it has none
    fact<64> code;       // CODE, likewise
    fact<161> recovery;  // RECOVERY, likewise
};

// How far the node has come in talking to Vorn.
enum class vorn_contact {
    not_configured,   // no endpoint was given
    waiting,          // an endpoint was given; nothing has happened yet
    network_ready,    // the management network is up
    contacting,       // registration is contacting vornd
    action_received,  // vornd answered with an action
    failed,           // registration failed
};

// A fact that the pass could not find is unknown and holds no text; the summary and the
// report choose the words it is shown with (shown_text.h).
struct status_snapshot {
    // The controlling stage, or the pass's own state when no record controls.
    stage_state state;
    fact<161> activity;  // unknown: the controlling record has no DETAIL
    char in_stage[32];
    fact<80> progress;
    fact<161> error;     // known only for a FAILED controlling record with CODE or DETAIL
    fact<161> recovery;
    stage_digest network_stage;
    stage_digest extensions_stage;
    stage_digest registration_stage;
    stage_digest action_stage;
    fact<64> node_name;  // unknown also when Vorn calls the node "unassigned"
    fact<64> host_name;
    fact<192> serial;
    fact<192> uuid;
    char release[96];
    fact<32> architecture;
    fact<96> kernel;
    fact<32> firmware;
    fact<32> boot_loader;
    fact<32> interface;
    fact<24> link_state;
    // Whether the link of a published interface was looked for: an unknown link reads
    // differently before there is an interface to ask and after asking it failed.
    bool link_looked_up;
    char method[16];
    fact<80> address;
    fact<32> mac_address;
    fact<80> gateway;
    fact<192> dns_servers;
    fact<128> server;  // unknown also when the endpoint was given without a value
    vorn_contact contact;
    fact<64> action_name;
    fact<64> action_label;  // known exactly when action_name is
    fact<192> target;
    uint32_t extension_count;
    uint32_t provider_count;
    fact<256> extension_names;  // unknown when no name fitted, even with a count
    fact<256> provider_names;
};

// Overwrites snapshot with a fresh reading of every input. Never fails: what cannot be read
// is left unknown.
void collect_status(status_snapshot *snapshot);

// Everything one collection pass found about the node, and the pass that fills it.
#pragma once

#include <cstdint>

// The facts of a snapshot that can be missing. A missing fact's field holds its placeholder
// text (placeholder.h), and the snapshot says which facts are missing, so that nothing
// after the pass needs to recognise a placeholder by its words.
enum class snapshot_fact {
    network_record,
    extensions_record,
    registration_record,
    action_record,
    node_name,
    host_name,
    serial,
    uuid,
    architecture,
    kernel,
    firmware,
    boot_loader,
    interface,
    address,
    link_state,
    mac_address,
    gateway,
    dns_servers,
    server,
    action_name,
    target,
    extension_names,
    provider_names,
    progress,
    error,
    recovery,
};

struct status_snapshot {
    char state[32];
    char activity[161];
    char in_stage[32];
    char progress[80];
    char error[161];
    char recovery[161];
    char network_state[32];
    char network_detail[161];
    char extensions_state[32];
    char extensions_detail[161];
    char registration_state[32];
    char registration_detail[161];
    char action_state[32];
    char action_detail[161];
    char node_name[64];
    char host_name[64];
    char serial[192];
    char uuid[192];
    char release[96];
    char architecture[32];
    char kernel[96];
    char firmware[32];
    char boot_loader[32];
    char interface[32];
    char link_state[24];
    char method[16];
    char address[80];
    char mac_address[32];
    char gateway[80];
    char dns_servers[192];
    char server[128];
    char contact[32];
    char action_name[64];
    char action_label[64];
    char target[192];
    uint32_t extension_count;
    uint32_t provider_count;
    char extension_names[256];
    char provider_names[256];
    uint32_t known_facts;  // one bit per snapshot_fact, set when the fact has a value
};

constexpr uint32_t fact_bit(snapshot_fact fact)
{
    return uint32_t{1} << static_cast<unsigned>(fact);
}

constexpr bool is_known(const status_snapshot &snapshot, snapshot_fact fact)
{
    return (snapshot.known_facts & fact_bit(fact)) != 0;
}

constexpr void set_known(status_snapshot &snapshot, snapshot_fact fact, bool known)
{
    snapshot.known_facts = known ? snapshot.known_facts | fact_bit(fact) : snapshot.known_facts & ~fact_bit(fact);
}

// Overwrites snapshot with a fresh reading of every input. Never fails: missing inputs
// leave placeholder texts.
void collect_status(status_snapshot *snapshot);

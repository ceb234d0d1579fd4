// Everything one collection pass found about the node, and the pass that fills it.
#pragma once

#include <cstdint>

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
};

// Overwrites snapshot with a fresh reading of every input. Never fails: missing inputs
// leave placeholder texts.
void collect_status(status_snapshot *snapshot);

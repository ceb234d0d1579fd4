#include "diagnostics.h"

#include <cstdio>

#include "placeholder.h"

int format_diagnostics(const status_snapshot &s, char *buffer, size_t capacity)
{
    return snprintf(buffer, capacity,
                    "Identity\n\n  Node: %s\n  Local hostname: %s\n  Serial: %s\n  UUID: %s\n\n"
                    "System\n\n  Release: %s\n  Architecture: %s\n  Kernel: %s\n  Firmware: %s\n"
                    "  Boot loader: %s\n\n"
                    "Management network\n\n  State: %s\n  Detail: %s\n  Interface: %s\n  Link: %s\n"
                    "  Method: %s\n  Address: %s\n  MAC: %s\n  Gateway: %s\n  DNS: %s\n\n"
                    "Vorn\n\n  State: %s\n  Detail: %s\n  Server: %s\n\n"
                    "Action\n\n  Name: %s\n  Code: %s\n  State: %s\n  Detail: %s\n  Target: %s\n\n"
                    "Runtime\n\n  Extension state: %s\n  Extension detail: %s\n  Extensions: %u\n"
                    "  Extension names: %s\n  Providers: %u\n  Provider names: %s",
                    s.node_name, s.host_name, s.serial, s.uuid, s.release, s.architecture, s.kernel, s.firmware,
                    s.boot_loader, s.network_state, s.network_detail, s.interface, s.link_state, s.method,
                    s.address, s.mac_address, s.gateway, s.dns_servers, s.registration_state,
                    s.registration_detail, is_known(s, snapshot_fact::server) ? s.server : placeholder_text(placeholder::none), s.action_label, s.action_name,
                    s.action_state, s.action_detail, s.target, s.extensions_state, s.extensions_detail,
                    s.extension_count, s.extension_names, s.provider_count, s.provider_names);
}

// The fact-gathering steps of a collection pass: identity, system, network, action and
// inventories, each from its sources in a fixed order of preference; a fact no source
// gives is left unknown. Each step takes what it reads as arguments and writes only the
// snapshot fields it names.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/utsname.h>

#include "line_reader.h"
#include "stage_record.h"
#include "status_snapshot.h"

// The kernel's identity (its node name, machine and release), asked once a pass and given
// to the steps that show it; false when the kernel did not answer.
bool ask_kernel_identity(struct utsname *identity);

// host_name, then node_name: the registration record's NODE_NAME, else the response file's
// VORN_NODE_NAME, else unknown. A null identity leaves the host name unknown.
void collect_names(const struct utsname *identity, const stage_record &registration, input_path response_file,
                   status_snapshot &snapshot);
// release from NAME and VERSION_ID.
void collect_release(input_path os_release, status_snapshot &snapshot);
// architecture and kernel; unknown with a null identity.
void collect_kernel_identity(const struct utsname *identity, status_snapshot &snapshot);
// firmware, by the machine name (empty when unknown).
void collect_firmware(std::string_view architecture, const char *cmdline, const input_directory &sys_root,
                      const input_directory &proc_root, status_snapshot &snapshot);
// boot_loader, from the kernel words.
void collect_boot_loader(const char *cmdline, status_snapshot &snapshot);
// serial and uuid, the first reported value of their sources; an s390x machine reports no
// serial and takes its UUID from the system information.
void collect_serial_and_uuid(std::string_view architecture, const input_directory &sys_root,
                             const input_directory &proc_root, status_snapshot &snapshot);

// The network state file as one reading: each key's value and whether the key was there.
struct network_state {
    char interface[32];
    char address[80];  // VORN_SOURCE_PREFIXED_ADDRESS, or VORN_SOURCE_ADDRESS without it
    char gateway[80];
    char dns_servers[192];
    char method[16];
    char link_state[24];
    char mac_address[32];
    char endpoint[192];  // VORNDEST
    bool has_interface;
    bool has_endpoint;
};
network_state read_network_state(input_path state_file);

// server from the kernel word vornd, replaced by VORNDEST; true when either was present.
bool collect_endpoint(const char *cmdline, const network_state &state, status_snapshot &snapshot);
// interface, address, gateway, dns_servers, method, link_state and mac_address.
void collect_network(const network_state &state, const char *cmdline, const input_directory &sys_root,
                     status_snapshot &snapshot);
// action_name, target and action_label: the action record, else the registration record,
// else the destiny file or the kernel word destiny.
void collect_action(const stage_record &action, const stage_record &registration, input_path destiny_file,
                    const char *cmdline, status_snapshot &snapshot);
// The extension images and provider files.
void collect_inventories(const char *extension_dir, const char *provider_dir, status_snapshot &snapshot);

// False for the empty text and for words that firmware identity tables and the console use
// for "no value" ("None", "Not Specified", "To be filled by O.E.M.", "not reported",
// "unknown"), exactly as written.
bool is_reported_value(const char *text);

// Splits a destiny text such as "install image=x" or "osimage=name" into the action
// keyword and its target (both possibly empty).
void split_destiny(const char *text, char *action_name, size_t action_size, char *target, size_t target_size);

// The display text of an action keyword; unknown keywords are their own label.
const char *action_label_of(const char *action_name);

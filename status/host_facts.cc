#include "host_facts.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

#include "cmdline.h"
#include "file_lookup.h"
#include "placeholder.h"
#include "text_rules.h"

namespace {

constexpr size_t scratch_size = 192;
constexpr size_t fact_path_size = 512;

bool has_cmdline_word(const char *cmdline, const char *key)
{
    return find_cmdline_param(cmdline, key, nullptr, 0);
}

void set_text(char *field, size_t size, const char *text)
{
    format_text(field, size, "%s", text);
}

// A fact with a value: its text, and known in the snapshot.
template <size_t N>
void set_fact(status_snapshot &snapshot, snapshot_fact fact, char (&field)[N], const char *text)
{
    set_text(field, N, text);
    set_known(snapshot, fact, true);
}

// A fact without one: its placeholder, and missing in the snapshot.
template <size_t N>
void set_missing(status_snapshot &snapshot, snapshot_fact fact, char (&field)[N], placeholder missing)
{
    write_placeholder(field, missing);
    set_known(snapshot, fact, false);
}

// A field already filled from its source is known when it holds text; an empty one gets
// the placeholder.
template <size_t N>
void keep_or_missing(status_snapshot &snapshot, snapshot_fact fact, char (&field)[N], placeholder missing)
{
    if (field[0])
        set_known(snapshot, fact, true);
    else
        set_missing(snapshot, fact, field, missing);
}

struct action_label_entry {
    std::string_view keyword;
    const char *label;
};

constexpr action_label_entry action_labels[] = {
    {"discover", "Discover hardware"},
    {"standby", "Wait for Vorn"},
    {"shell", "Maintenance wait"},
    {"osimage", "Boot assigned image"},
    {"ondiscover", "Complete discovery chain"},
    {"install", "Install assigned image"},
    {"netboot", "Boot stateless image"},
    {"statelite", "Boot statelite image"},
    {"boot", "Reboot node"},
    {"reboot", "Reboot node"},
    {"shutdown", "Power off node"},
    {"configraid", "Configure storage"},
    {"runcmd", "Run command"},
    {"runimage", "Run service image"},
};

struct boot_loader_entry {
    std::string_view word_value;
    const char *name;
};

constexpr boot_loader_entry boot_loaders[] = {
    {"tolk", "Tolk"},
    {"pxelinux", "PXELINUX"},
    {"elilo", "ELILO"},
    {"s390-ccw", "QEMU TFTP loader"},
};

// The state file's value when it gave one, else the first line of the interface's sysfs
// entry (even an empty one), else unknown.
template <size_t N>
void fill_from_sysfs(const char (&from_state)[N], const input_directory &sys_root, const char *interface,
                     const char *leaf, status_snapshot &snapshot, snapshot_fact fact, char (&field)[N])
{
    if (from_state[0]) {
        set_fact(snapshot, fact, field, from_state);
        return;
    }
    char entry[fact_path_size];
    join_path(entry, sizeof entry, {"class/net/", interface, "/", leaf});
    if (read_line_into({sys_root, entry}, field, N))
        set_known(snapshot, fact, true);
    else
        set_missing(snapshot, fact, field, placeholder::unknown);
}

}  // namespace

void collect_names(const stage_record &registration, input_path response_file, status_snapshot &snapshot)
{
    // Room for the longest name the system allows and its NUL; the field then cuts it.
    char name[HOST_NAME_MAX + 1] = "";
    bool named = gethostname(name, sizeof name) == 0;
    if (!named)
        write_placeholder(name, placeholder::unknown);
    name[sizeof name - 1] = '\0';
    copy_printable(snapshot.host_name, sizeof snapshot.host_name, name);
    set_known(snapshot, snapshot_fact::host_name, named);

    char response_name[sizeof snapshot.node_name] = "";
    if (registration.node_name[0])
        set_fact(snapshot, snapshot_fact::node_name, snapshot.node_name, registration.node_name);
    else if (read_env_value(response_file, "VORN_NODE_NAME", response_name, sizeof response_name) && response_name[0])
        set_fact(snapshot, snapshot_fact::node_name, snapshot.node_name, response_name);
    else
        set_missing(snapshot, snapshot_fact::node_name, snapshot.node_name, placeholder::unassigned);
    // A node that Vorn calls "unassigned" reads exactly like one without a name, and is
    // shown as one.
    if (std::string_view(snapshot.node_name) == placeholder_text(placeholder::unassigned))
        set_known(snapshot, snapshot_fact::node_name, false);
}

void collect_release(input_path os_release, status_snapshot &snapshot)
{
    char name[64] = "Vorn Ondrela";
    char version[32] = "";
    key_lookup lookups[] = {{"NAME", name, sizeof name, false}, {"VERSION_ID", version, sizeof version, false}};
    read_env_values(os_release, lookups);
    format_text(snapshot.release, sizeof snapshot.release, "%s%s%s", name, version[0] ? " " : "", version);
}

void collect_kernel_identity(status_snapshot &snapshot)
{
    struct utsname identity;
    if (uname(&identity) != 0) {
        set_missing(snapshot, snapshot_fact::architecture, snapshot.architecture, placeholder::unknown);
        set_missing(snapshot, snapshot_fact::kernel, snapshot.kernel, placeholder::unknown);
        return;
    }
    set_fact(snapshot, snapshot_fact::architecture, snapshot.architecture, identity.machine);
    set_fact(snapshot, snapshot_fact::kernel, snapshot.kernel, identity.release);
}

void collect_firmware(std::string_view machine, const char *cmdline, const input_directory &sys_root,
                      const input_directory &proc_root, status_snapshot &snapshot)
{
    bool has_efi = path_exists({sys_root, "firmware/efi"});
    const char *firmware;
    if (machine == "s390x") {
        char loader[scratch_size] = "";
        bool ccw = find_cmdline_param(cmdline, "vorn.bootloader", loader, sizeof loader) &&
                   std::string_view(loader) == "s390-ccw";
        if (!ccw) {
            set_missing(snapshot, snapshot_fact::firmware, snapshot.firmware, placeholder::not_reported);
            return;
        }
        firmware = "s390-ccw BIOS";
    } else if (machine.starts_with("ppc64")) {
        firmware = path_exists({proc_root, "device-tree/ibm,opal"}) ? "OPAL" : "PAPR";
    } else if (machine.starts_with("arm") || machine == "aarch64") {
        firmware = has_efi ? "UEFI" : "Device Tree";
    } else if (machine.starts_with("riscv")) {
        firmware = "OpenSBI";
    } else {
        firmware = has_efi ? "UEFI" : "BIOS";
    }
    set_fact(snapshot, snapshot_fact::firmware, snapshot.firmware, firmware);
}

void collect_boot_loader(const char *cmdline, status_snapshot &snapshot)
{
    char loader[32] = "";
    const char *name;
    if (find_cmdline_param(cmdline, "vorn.bootloader", loader, sizeof loader)) {
        name = "unrecognized";
        for (const boot_loader_entry &entry : boot_loaders) {
            if (entry.word_value == loader)
                name = entry.name;
        }
    } else if (has_cmdline_word(cmdline, "BOOTIF")) {
        name = "PXE (unknown loader)";
    } else {
        set_missing(snapshot, snapshot_fact::boot_loader, snapshot.boot_loader, placeholder::not_reported);
        return;
    }
    set_fact(snapshot, snapshot_fact::boot_loader, snapshot.boot_loader, name);
}

void collect_serial_and_uuid(std::string_view machine, const input_directory &sys_root,
                             const input_directory &proc_root, status_snapshot &snapshot)
{
    const input_path serial_sources[] = {
        {sys_root, "class/dmi/id/product_serial"},
        {sys_root, "firmware/devicetree/base/serial-number"},
        {proc_root, "device-tree/system-id"},
    };
    bool serial_known = false;
    for (const input_path &source : serial_sources) {
        read_line_into(source, snapshot.serial, sizeof snapshot.serial);
        serial_known = is_reported_value(snapshot.serial);
        if (serial_known)
            break;
    }

    read_line_into({sys_root, "class/dmi/id/product_uuid"}, snapshot.uuid, sizeof snapshot.uuid);
    if (machine == "s390x") {
        serial_known = false;
        if (!is_reported_value(snapshot.uuid)) {
            char control_program[scratch_size];
            char vm_uuid[sizeof snapshot.uuid];
            char lpar_uuid[sizeof snapshot.uuid];
            key_lookup lookups[] = {
                {"VM00 Control Program", control_program, sizeof control_program, false},
                {"VM00 UUID", vm_uuid, sizeof vm_uuid, false},
                {"LPAR UUID", lpar_uuid, sizeof lpar_uuid, false},
            };
            read_colon_values({proc_root, "sysinfo"}, lookups);
            bool under_vm = lookups[0].found;
            if (lookups[1].found)
                memcpy(snapshot.uuid, vm_uuid, sizeof vm_uuid);
            // A guest never shows the UUID of the partition it runs in.
            if (!is_reported_value(snapshot.uuid) && !under_vm && lookups[2].found)
                memcpy(snapshot.uuid, lpar_uuid, sizeof lpar_uuid);
        }
    }
    if (serial_known)
        set_known(snapshot, snapshot_fact::serial, true);
    else
        set_missing(snapshot, snapshot_fact::serial, snapshot.serial, placeholder::not_reported);
    if (is_reported_value(snapshot.uuid))
        set_known(snapshot, snapshot_fact::uuid, true);
    else
        set_missing(snapshot, snapshot_fact::uuid, snapshot.uuid, placeholder::not_reported);
}

network_state read_network_state(input_path state_file)
{
    network_state state{};
    char source_address[sizeof state.address] = "";
    enum { interface_key, prefixed_key, source_key, endpoint_key };
    key_lookup lookups[] = {
        {"VORN_INTERFACE", state.interface, sizeof state.interface, false},
        {"VORN_SOURCE_PREFIXED_ADDRESS", state.address, sizeof state.address, false},
        {"VORN_SOURCE_ADDRESS", source_address, sizeof source_address, false},
        {"VORNDEST", state.endpoint, sizeof state.endpoint, false},
        {"VORN_GATEWAY", state.gateway, sizeof state.gateway, false},
        {"VORN_DNS_SERVERS", state.dns_servers, sizeof state.dns_servers, false},
        {"VORN_NETWORK_METHOD", state.method, sizeof state.method, false},
        {"VORN_LINK_STATE", state.link_state, sizeof state.link_state, false},
        {"VORN_MAC_ADDRESS", state.mac_address, sizeof state.mac_address, false},
    };
    read_env_values(state_file, lookups);
    // The plain address counts only when the prefixed one is absent, even if that is empty.
    if (!lookups[prefixed_key].found && lookups[source_key].found)
        memcpy(state.address, source_address, sizeof source_address);
    state.has_interface = lookups[interface_key].found;
    state.has_endpoint = lookups[endpoint_key].found;
    return state;
}

bool collect_endpoint(const char *cmdline, const network_state &state, status_snapshot &snapshot)
{
    bool configured = find_cmdline_param(cmdline, "vornd", snapshot.server, sizeof snapshot.server);
    if (state.has_endpoint) {
        copy_printable(snapshot.server, sizeof snapshot.server, state.endpoint);
        configured = true;
    }
    // An endpoint word or key with an empty value configures the endpoint without naming it.
    set_known(snapshot, snapshot_fact::server, snapshot.server[0] != '\0');
    return configured;
}

void collect_network(const network_state &state, const char *cmdline, const input_directory &sys_root,
                     status_snapshot &snapshot)
{
    static_assert(sizeof state.interface == sizeof snapshot.interface && sizeof state.address == sizeof snapshot.address &&
                  sizeof state.gateway == sizeof snapshot.gateway &&
                  sizeof state.dns_servers == sizeof snapshot.dns_servers && sizeof state.method == sizeof snapshot.method &&
                  sizeof state.link_state == sizeof snapshot.link_state &&
                  sizeof state.mac_address == sizeof snapshot.mac_address);
    memcpy(snapshot.interface, state.interface, sizeof state.interface);
    memcpy(snapshot.address, state.address, sizeof state.address);
    memcpy(snapshot.gateway, state.gateway, sizeof state.gateway);
    memcpy(snapshot.dns_servers, state.dns_servers, sizeof state.dns_servers);
    memcpy(snapshot.method, state.method, sizeof state.method);
    keep_or_missing(snapshot, snapshot_fact::interface, snapshot.interface, placeholder::waiting);
    keep_or_missing(snapshot, snapshot_fact::address, snapshot.address, placeholder::waiting);
    keep_or_missing(snapshot, snapshot_fact::gateway, snapshot.gateway, placeholder::not_reported);
    keep_or_missing(snapshot, snapshot_fact::dns_servers, snapshot.dns_servers, placeholder::not_reported);

    if (!snapshot.method[0])
        set_text(snapshot.method, sizeof snapshot.method,
                 has_cmdline_word(cmdline, "hostip") || has_cmdline_word(cmdline, "ipaddr") ? "static" : "automatic");
    std::string_view method(snapshot.method);
    if (method == "auto" || method == "automatic" || method == "dhcp")
        set_text(snapshot.method, sizeof snapshot.method, strchr(snapshot.address, ':') ? "SLAAC/DHCPv6" : "DHCP");
    else if (method == "static" || method == "manual")
        set_text(snapshot.method, sizeof snapshot.method, "Static");

    // The interface's own sysfs entries fill in what the state file left out. The name as
    // shown is used, placeholder included, and only when it cannot leave the directory.
    if (!state.has_interface || !is_safe_name(snapshot.interface)) {
        set_missing(snapshot, snapshot_fact::link_state, snapshot.link_state, placeholder::waiting);
        set_missing(snapshot, snapshot_fact::mac_address, snapshot.mac_address, placeholder::unknown);
        return;
    }
    fill_from_sysfs(state.link_state, sys_root, snapshot.interface, "operstate", snapshot, snapshot_fact::link_state,
                    snapshot.link_state);
    fill_from_sysfs(state.mac_address, sys_root, snapshot.interface, "address", snapshot, snapshot_fact::mac_address,
                    snapshot.mac_address);
}

void split_destiny(const char *text, char *action_name, size_t action_size, char *target, size_t target_size)
{
    std::string_view destiny(text);
    size_t blank = destiny.find_first_of(" \t");
    size_t equals = destiny.find('=');
    size_t separator = blank != std::string_view::npos && (equals == std::string_view::npos || blank < equals)
                           ? blank
                           : equals;
    if (separator == std::string_view::npos) {
        format_text(action_name, action_size, "%s", text);
        format_text(target, target_size, "%s", "");
        return;
    }
    size_t rest = destiny.find_first_not_of(" \t=", separator + 1);
    if (rest == std::string_view::npos)
        rest = destiny.size();
    format_text(action_name, action_size, "%.*s", static_cast<int>(separator), text);
    format_text(target, target_size, "%s", text + rest);
}

const char *action_label_of(const char *action_name)
{
    for (const action_label_entry &entry : action_labels) {
        if (entry.keyword == action_name)
            return entry.label;
    }
    return action_name;
}

void collect_action(const stage_record &action, const stage_record &registration, input_path destiny_file,
                    const char *cmdline, status_snapshot &snapshot)
{
    if (action.action[0]) {
        set_text(snapshot.action_name, sizeof snapshot.action_name, action.action);
        set_text(snapshot.target, sizeof snapshot.target, action.target);
    } else if (registration.action[0]) {
        set_text(snapshot.action_name, sizeof snapshot.action_name, registration.action);
        set_text(snapshot.target, sizeof snapshot.target, registration.target);
    } else {
        char destiny[scratch_size] = "";
        if (read_line_into(destiny_file, destiny, sizeof destiny) ||
            find_cmdline_param(cmdline, "destiny", destiny, sizeof destiny))
            split_destiny(destiny, snapshot.action_name, sizeof snapshot.action_name, snapshot.target,
                          sizeof snapshot.target);
    }
    keep_or_missing(snapshot, snapshot_fact::action_name, snapshot.action_name, placeholder::waiting);
    set_text(snapshot.action_label, sizeof snapshot.action_label, action_label_of(snapshot.action_name));
    keep_or_missing(snapshot, snapshot_fact::target, snapshot.target, placeholder::none);
}

void collect_inventories(const char *extension_dir, const char *provider_dir, status_snapshot &snapshot)
{
    snapshot.extension_count =
        list_directory_names(extension_dir, ".raw", snapshot.extension_names, sizeof snapshot.extension_names);
    snapshot.provider_count =
        list_directory_names(provider_dir, ".json", snapshot.provider_names, sizeof snapshot.provider_names);
    keep_or_missing(snapshot, snapshot_fact::extension_names, snapshot.extension_names, placeholder::none);
    keep_or_missing(snapshot, snapshot_fact::provider_names, snapshot.provider_names, placeholder::none);
}

#include "host_facts.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

#include "cmdline.h"
#include "file_lookup.h"
#include "text_rules.h"

namespace {

constexpr size_t scratch_size = 192;
constexpr size_t fact_path_size = 512;

struct fact_path {
    char text[fact_path_size];
};

fact_path path_under(const char *root, const char *suffix)
{
    fact_path path;
    snprintf(path.text, sizeof path.text, "%s%s", root, suffix);
    return path;
}

fact_path interface_file(const char *sys_root, const char *interface, const char *leaf)
{
    fact_path path;
    snprintf(path.text, sizeof path.text, "%s/class/net/%s/%s", sys_root, interface, leaf);
    return path;
}

bool path_exists(const fact_path &path)
{
    return access(path.text, F_OK) == 0;
}

bool has_cmdline_word(const collection_pass &pass, const char *key)
{
    return find_cmdline_param(pass.cmdline, key, nullptr, 0);
}

void set_text(char *field, size_t size, const char *text)
{
    format_text(field, size, "%s", text);
}

template <size_t N>
void set_if_empty(char (&field)[N], const char *placeholder)
{
    if (!field[0])
        set_text(field, N, placeholder);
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

}  // namespace

void collect_names(const collection_pass &pass, status_snapshot &snapshot)
{
    char name[sizeof snapshot.host_name] = "";
    if (gethostname(name, sizeof name) != 0)
        set_text(name, sizeof name, "unknown");
    name[sizeof name - 1] = '\0';
    copy_printable(snapshot.host_name, sizeof snapshot.host_name, name);

    char response_name[sizeof snapshot.node_name] = "";
    if (pass.registration.node_name[0])
        set_text(snapshot.node_name, sizeof snapshot.node_name, pass.registration.node_name);
    else if (read_env_value(pass.inputs.response_file, "VORN_NODE_NAME", response_name, sizeof response_name) &&
             response_name[0])
        set_text(snapshot.node_name, sizeof snapshot.node_name, response_name);
    else
        set_text(snapshot.node_name, sizeof snapshot.node_name, "unassigned");
}

void collect_release(const collection_pass &pass, status_snapshot &snapshot)
{
    char name[64] = "Vorn Ondrela";
    char version[32] = "";
    key_lookup lookups[] = {{"NAME", name, sizeof name, false}, {"VERSION_ID", version, sizeof version, false}};
    read_env_values(pass.inputs.os_release, lookups);
    format_text(snapshot.release, sizeof snapshot.release, "%s%s%s", name, version[0] ? " " : "", version);
}

void collect_kernel_identity(status_snapshot &snapshot)
{
    struct utsname identity;
    if (uname(&identity) != 0) {
        set_text(snapshot.architecture, sizeof snapshot.architecture, "unknown");
        set_text(snapshot.kernel, sizeof snapshot.kernel, "unknown");
        return;
    }
    set_text(snapshot.architecture, sizeof snapshot.architecture, identity.machine);
    set_text(snapshot.kernel, sizeof snapshot.kernel, identity.release);
}

void collect_firmware(const collection_pass &pass, status_snapshot &snapshot)
{
    std::string_view machine(snapshot.architecture);
    bool has_efi = path_exists(path_under(pass.inputs.sys_root, "/firmware/efi"));
    const char *firmware;
    if (machine == "s390x") {
        char loader[scratch_size] = "";
        bool ccw = find_cmdline_param(pass.cmdline, "vorn.bootloader", loader, sizeof loader) &&
                   std::string_view(loader) == "s390-ccw";
        firmware = ccw ? "s390-ccw BIOS" : "not reported";
    } else if (machine.starts_with("ppc64")) {
        firmware = path_exists(path_under(pass.inputs.proc_root, "/device-tree/ibm,opal")) ? "OPAL" : "PAPR";
    } else if (machine.starts_with("arm") || machine == "aarch64") {
        firmware = has_efi ? "UEFI" : "Device Tree";
    } else if (machine.starts_with("riscv")) {
        firmware = "OpenSBI";
    } else {
        firmware = has_efi ? "UEFI" : "BIOS";
    }
    set_text(snapshot.firmware, sizeof snapshot.firmware, firmware);
}

void collect_boot_loader(const collection_pass &pass, status_snapshot &snapshot)
{
    char loader[32] = "";
    const char *name = "not reported";
    if (find_cmdline_param(pass.cmdline, "vorn.bootloader", loader, sizeof loader)) {
        name = "unrecognized";
        for (const boot_loader_entry &entry : boot_loaders) {
            if (entry.word_value == loader)
                name = entry.name;
        }
    } else if (has_cmdline_word(pass, "BOOTIF")) {
        name = "PXE (unknown loader)";
    }
    set_text(snapshot.boot_loader, sizeof snapshot.boot_loader, name);
}

void collect_serial_and_uuid(const collection_pass &pass, status_snapshot &snapshot)
{
    const fact_path serial_sources[] = {
        path_under(pass.inputs.sys_root, "/class/dmi/id/product_serial"),
        path_under(pass.inputs.sys_root, "/firmware/devicetree/base/serial-number"),
        path_under(pass.inputs.proc_root, "/device-tree/system-id"),
    };
    bool accepted = false;
    for (const fact_path &source : serial_sources) {
        read_line_into(source.text, snapshot.serial, sizeof snapshot.serial);
        accepted = is_reported_value(snapshot.serial);
        if (accepted)
            break;
    }
    if (!accepted)
        set_text(snapshot.serial, sizeof snapshot.serial, "not reported");

    read_line_into(path_under(pass.inputs.sys_root, "/class/dmi/id/product_uuid").text, snapshot.uuid,
                   sizeof snapshot.uuid);
    if (std::string_view(snapshot.architecture) == "s390x") {
        set_text(snapshot.serial, sizeof snapshot.serial, "not reported");
        if (!is_reported_value(snapshot.uuid)) {
            fact_path sysinfo = path_under(pass.inputs.proc_root, "/sysinfo");
            char control_program[scratch_size];
            char vm_uuid[sizeof snapshot.uuid];
            char lpar_uuid[sizeof snapshot.uuid];
            key_lookup lookups[] = {
                {"VM00 Control Program", control_program, sizeof control_program, false},
                {"VM00 UUID", vm_uuid, sizeof vm_uuid, false},
                {"LPAR UUID", lpar_uuid, sizeof lpar_uuid, false},
            };
            read_colon_values(sysinfo.text, lookups);
            bool under_vm = lookups[0].found;
            if (lookups[1].found)
                memcpy(snapshot.uuid, vm_uuid, sizeof vm_uuid);
            // A guest never shows the UUID of the partition it runs in.
            if (!is_reported_value(snapshot.uuid) && !under_vm && lookups[2].found)
                memcpy(snapshot.uuid, lpar_uuid, sizeof lpar_uuid);
        }
    }
    if (!is_reported_value(snapshot.uuid))
        set_text(snapshot.uuid, sizeof snapshot.uuid, "not reported");
}

bool collect_network_state(collection_pass &pass, status_snapshot &snapshot)
{
    char source_address[sizeof snapshot.address] = "";
    char destination[scratch_size] = "";
    enum { interface_key, prefixed_key, source_key, vorndest_key };
    key_lookup lookups[] = {
        {"VORN_INTERFACE", snapshot.interface, sizeof snapshot.interface, false},
        {"VORN_SOURCE_PREFIXED_ADDRESS", snapshot.address, sizeof snapshot.address, false},
        {"VORN_SOURCE_ADDRESS", source_address, sizeof source_address, false},
        {"VORNDEST", destination, sizeof destination, false},
        {"VORN_GATEWAY", snapshot.gateway, sizeof snapshot.gateway, false},
        {"VORN_DNS_SERVERS", snapshot.dns_servers, sizeof snapshot.dns_servers, false},
        {"VORN_NETWORK_METHOD", snapshot.method, sizeof snapshot.method, false},
        {"VORN_LINK_STATE", snapshot.link_state, sizeof snapshot.link_state, false},
        {"VORN_MAC_ADDRESS", snapshot.mac_address, sizeof snapshot.mac_address, false},
    };
    read_env_values(pass.inputs.state_file, lookups);
    if (!lookups[prefixed_key].found && lookups[source_key].found)
        memcpy(snapshot.address, source_address, sizeof source_address);
    if (lookups[vorndest_key].found) {
        copy_printable(snapshot.server, sizeof snapshot.server, destination);
        pass.endpoint_configured = true;
    }
    return lookups[interface_key].found;
}

void collect_network_defaults(const collection_pass &pass, bool interface_present, status_snapshot &snapshot)
{
    set_if_empty(snapshot.interface, "waiting");
    set_if_empty(snapshot.address, "waiting");
    set_if_empty(snapshot.gateway, "not reported");
    set_if_empty(snapshot.dns_servers, "not reported");

    if (!snapshot.method[0])
        set_text(snapshot.method, sizeof snapshot.method,
                 has_cmdline_word(pass, "hostip") || has_cmdline_word(pass, "ipaddr") ? "static" : "automatic");
    std::string_view method(snapshot.method);
    if (method == "auto" || method == "automatic" || method == "dhcp")
        set_text(snapshot.method, sizeof snapshot.method, strchr(snapshot.address, ':') ? "SLAAC/DHCPv6" : "DHCP");
    else if (method == "static" || method == "manual")
        set_text(snapshot.method, sizeof snapshot.method, "Static");

    if (interface_present && is_safe_name(snapshot.interface)) {
        if (!snapshot.link_state[0] &&
            !read_line_into(interface_file(pass.inputs.sys_root, snapshot.interface, "operstate").text,
                            snapshot.link_state, sizeof snapshot.link_state))
            set_text(snapshot.link_state, sizeof snapshot.link_state, "unknown");
        if (!snapshot.mac_address[0] &&
            !read_line_into(interface_file(pass.inputs.sys_root, snapshot.interface, "address").text,
                            snapshot.mac_address, sizeof snapshot.mac_address))
            set_text(snapshot.mac_address, sizeof snapshot.mac_address, "unknown");
    } else {
        set_text(snapshot.link_state, sizeof snapshot.link_state, "waiting");
        set_text(snapshot.mac_address, sizeof snapshot.mac_address, "unknown");
    }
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

void collect_action(const collection_pass &pass, status_snapshot &snapshot)
{
    if (pass.action.action[0]) {
        set_text(snapshot.action_name, sizeof snapshot.action_name, pass.action.action);
        set_text(snapshot.target, sizeof snapshot.target, pass.action.target);
    } else if (pass.registration.action[0]) {
        set_text(snapshot.action_name, sizeof snapshot.action_name, pass.registration.action);
        set_text(snapshot.target, sizeof snapshot.target, pass.registration.target);
    } else {
        char destiny[scratch_size] = "";
        if (read_line_into(pass.inputs.destiny_file, destiny, sizeof destiny) ||
            find_cmdline_param(pass.cmdline, "destiny", destiny, sizeof destiny))
            split_destiny(destiny, snapshot.action_name, sizeof snapshot.action_name, snapshot.target,
                          sizeof snapshot.target);
    }
    set_if_empty(snapshot.action_name, "waiting");
    set_text(snapshot.action_label, sizeof snapshot.action_label, action_label_of(snapshot.action_name));
    set_if_empty(snapshot.target, "none");
}

void collect_inventories(const collection_pass &pass, status_snapshot &snapshot)
{
    snapshot.extension_count = list_directory_names(pass.inputs.extension_dir, ".raw", snapshot.extension_names,
                                                    sizeof snapshot.extension_names);
    snapshot.provider_count = list_directory_names(pass.inputs.provider_dir, ".json", snapshot.provider_names,
                                                   sizeof snapshot.provider_names);
    set_if_empty(snapshot.extension_names, "none");
    set_if_empty(snapshot.provider_names, "none");
}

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

// Sizes the work buffers whose text is compared, split or merely looked for, and not stored in the
// snapshot as it stands.
constexpr size_t scratch_size = 192;
constexpr size_t fact_path_size = 512;

// Passes no output buffer, so only the presence of the word counts. The tests expect a bare
// "BOOTIF" without an equals sign not to count.
bool has_cmdline_word(const char *cmdline, const char *key)
{
    return find_cmdline_param(cmdline, key, nullptr, 0);
}

// The text travels as an argument of "%s", so a percent sign in a record value is copied and not
// taken as a conversion. Unlike set_fact, this handles a bare array; a caller filling a fact's
// text sets its known flag separately.
void set_text(char *field, size_t size, const char *text)
{
    format_text(field, size, "%s", text);
}

struct action_label_entry {
    // A string_view makes the comparison with a C string compare characters, not pointers.
    std::string_view keyword;
    const char *label;
};

// Matching is exact and case-sensitive, and the keywords are distinct, so their order does not
// matter. A keyword added elsewhere but not here still works: it is shown as its own label.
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

// These name the loader, not the firmware: "s390-ccw" reads "QEMU TFTP loader" here, while
// collect_firmware turns the same word into "s390-ccw BIOS".
constexpr boot_loader_entry boot_loaders[] = {
    {"tolk", "Tolk"},
    {"pxelinux", "PXELINUX"},
    {"elilo", "ELILO"},
    {"s390-ccw", "QEMU TFTP loader"},
};

// The state file's value when it gave one, else the first line of the interface's sysfs
// entry (even an empty one); unknown when neither.
template <size_t N>
void fill_from_sysfs(const char (&from_state)[N], const input_directory &sys_root, const char *interface,
                     const char *leaf, fact<N> &field)
{
    // The shared N guarantees that the state file's array and the fact have the same width, so
    // nothing is cut on the way.
    if (from_state[0]) {
        set_fact(field, from_state);
        return;
    }
    // Cleared before the early return, so an unnamed interface ends up unknown.
    clear_fact(field);
    // An interface published without a name has no entry of its own to ask (not even one
    // named like the word the console shows for it).
    if (!interface[0])
        return;
    // The longest path built here is "class/net/" (10) plus a 31-character interface, a slash and
    // "operstate" (9): 51 characters, far below the limit. The name goes into the path unchecked,
    // so the caller must have passed it through is_safe_name.
    char entry[fact_path_size];
    join_path(entry, sizeof entry, {"class/net/", interface, "/", leaf});
    field.known = read_line_into({sys_root, entry}, field.text, N);
}

// A text the state file gave for a fact of the same width; an empty one leaves it unknown.
template <size_t N>
void keep_if_not_empty(fact<N> &field, const char (&from_state)[N])
{
    // Copies the whole array, terminator included. A width that differs between network_state and
    // the snapshot fails to compile, since both must deduce the same N.
    memcpy(field.text, from_state, N);
    known_if_not_empty(field);
}

}  // namespace

bool ask_kernel_identity(struct utsname *identity)
{
    return uname(identity) == 0;
}

void collect_names(const struct utsname *identity, const stage_record &registration, input_path response_file,
                   status_snapshot &snapshot)
{
    clear_fact(snapshot.host_name);
    clear_fact(snapshot.node_name);
    // The host name is the kernel's node name (what gethostname copies out of the same
    // call); the field cuts it, and the NUL is forced in case the kernel filled it all.
    if (identity) {
        char name[sizeof identity->nodename];
        memcpy(name, identity->nodename, sizeof name);
        name[sizeof name - 1] = '\0';
        copy_printable(snapshot.host_name.text, sizeof snapshot.host_name.text, name);
        snapshot.host_name.known = true;
    }

    char response_name[sizeof snapshot.node_name.text] = "";
    if (registration.node_name[0])
        set_fact(snapshot.node_name, registration.node_name);
    else if (read_env_value(response_file, "VORN_NODE_NAME", response_name, sizeof response_name) && response_name[0])
        set_fact(snapshot.node_name, response_name);
    // Vorn's word for a node it has not named: such a node has no name.
    if (std::string_view(snapshot.node_name.text) == "unassigned")
        clear_fact(snapshot.node_name);
}

void collect_release(input_path os_release, status_snapshot &snapshot)
{
    // The buffers start with the defaults, and a key that is found replaces its default even with
    // an empty value. A file with only VERSION_ID="2.4" gives "Vorn Ondrela 2.4", while "NAME="
    // alone gives an empty release.
    char name[64] = "Vorn Ondrela";
    char version[32] = "";
    key_lookup lookups[] = {{"NAME", name, sizeof name, false}, {"VERSION_ID", version, sizeof version, false}};
    read_env_values(os_release, lookups);
    format_text(snapshot.release, sizeof snapshot.release, "%s%s%s", name, version[0] ? " " : "", version);
}

void collect_kernel_identity(const struct utsname *identity, status_snapshot &snapshot)
{
    clear_fact(snapshot.architecture);
    clear_fact(snapshot.kernel);
    if (!identity)
        return;
    set_fact(snapshot.architecture, identity->machine);
    set_fact(snapshot.kernel, identity->release);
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
        // Only the s390-ccw loader tells which firmware started the machine.
        if (!ccw) {
            clear_fact(snapshot.firmware);
            return;
        }
        firmware = "s390-ccw BIOS";
    } else if (has_prefix(machine, "ppc64")) {
        firmware = path_exists({proc_root, "device-tree/ibm,opal"}) ? "OPAL" : "PAPR";
    } else if (has_prefix(machine, "arm") || machine == "aarch64") {
        firmware = has_efi ? "UEFI" : "Device Tree";
    } else if (has_prefix(machine, "riscv")) {
        firmware = "OpenSBI";
    } else {
        firmware = has_efi ? "UEFI" : "BIOS";
    }
    set_fact(snapshot.firmware, firmware);
}

void collect_boot_loader(const char *cmdline, status_snapshot &snapshot)
{
    char loader[32] = "";
    const char *name;
    // The explicit word wins over BOOTIF even when its value is empty or not in the table:
    // "vorn.bootloader= BOOTIF=x" gives "unrecognized", not the PXE text.
    if (find_cmdline_param(cmdline, "vorn.bootloader", loader, sizeof loader)) {
        name = "unrecognized";
        for (const boot_loader_entry &entry : boot_loaders) {
            if (entry.word_value == loader)
                name = entry.name;
        }
    } else if (has_cmdline_word(cmdline, "BOOTIF")) {
        // BOOTIF shows that the node booted over the network, but not which loader did it.
        name = "PXE (unknown loader)";
    } else {
        clear_fact(snapshot.boot_loader);
        return;
    }
    set_fact(snapshot.boot_loader, name);
}

void collect_serial_and_uuid(std::string_view machine, const input_directory &sys_root,
                             const input_directory &proc_root, status_snapshot &snapshot)
{
    // In order of preference. With filler in product_serial, no serial-number and "SYS-9" in
    // system-id, the loop ends with "SYS-9".
    const input_path serial_sources[] = {
        {sys_root, "class/dmi/id/product_serial"},
        {sys_root, "firmware/devicetree/base/serial-number"},
        {proc_root, "device-tree/system-id"},
    };
    clear_fact(snapshot.serial);
    clear_fact(snapshot.uuid);
    char *serial = snapshot.serial.text;
    char *uuid = snapshot.uuid.text;
    for (const input_path &source : serial_sources) {
        read_line_into(source, serial, sizeof snapshot.serial.text);
        // Judged by the text, not by the result of the read. Text left over from an earlier source
        // was already rejected, so it cannot pass on a later round.
        snapshot.serial.known = is_reported_value(serial);
        if (snapshot.serial.known)
            break;
    }

    read_line_into({sys_root, "class/dmi/id/product_uuid"}, uuid, sizeof snapshot.uuid.text);
    if (machine == "s390x") {
        // Drops whatever the loop found; the clearing at the end then removes the text as well.
        snapshot.serial.known = false;
        // The system information is only a fallback for a missing or filler product_uuid.
        if (!is_reported_value(uuid)) {
            // None of the three buffers is initialised here, so the UUIDs are copied only after
            // their lookup reports found. Of the control program only its presence is used. The
            // UUID buffers have the field's exact size, which keeps the whole-array copies below
            // in bounds.
            char control_program[scratch_size];
            char vm_uuid[sizeof snapshot.uuid.text];
            char lpar_uuid[sizeof snapshot.uuid.text];
            key_lookup lookups[] = {
                {"VM00 Control Program", control_program, sizeof control_program, false},
                {"VM00 UUID", vm_uuid, sizeof vm_uuid, false},
                {"LPAR UUID", lpar_uuid, sizeof lpar_uuid, false},
            };
            read_colon_values({proc_root, "sysinfo"}, lookups);
            // A control program line means the system runs as a guest, and that rules out the
            // partition's UUID even when the guest's own is missing.
            bool under_vm = lookups[0].found;
            if (lookups[1].found)
                memcpy(uuid, vm_uuid, sizeof vm_uuid);
            // A guest never shows the UUID of the partition it runs in.
            if (!is_reported_value(uuid) && !under_vm && lookups[2].found)
                memcpy(uuid, lpar_uuid, sizeof lpar_uuid);
        }
    }
    // Decided only now, because the s390x branch may have replaced the text that was read first.
    snapshot.uuid.known = is_reported_value(uuid);
    // A rejected text (firmware filler) is no value, and is not kept.
    if (!snapshot.serial.known)
        clear_fact(snapshot.serial);
    if (!snapshot.uuid.known)
        clear_fact(snapshot.uuid);
}

// Compares the whole text with its case, so "none" and "Unknown" count as values. The pointer must
// not be null, as a string_view is built from it.
bool is_reported_value(const char *text)
{
    constexpr std::string_view no_value_words[] = {
        // Filler of firmware identity tables, and the words the console itself shows for a
        // fact it could not find: a source holding them reports nothing either.
        "None", "Not Specified", "To be filled by O.E.M.", "not reported", "unknown",
    };
    std::string_view value(text);
    if (value.empty())
        return false;
    for (std::string_view word : no_value_words) {
        if (value == word)
            return false;
    }
    return true;
}

network_state read_network_state(input_path state_file)
{
    // Zeroed, so a key missing from the file leaves an empty, terminated string.
    network_state state{};
    char source_address[sizeof state.address] = "";
    // These are positions in lookups and must follow the order of its first four entries; a row
    // inserted before them would make the found checks below test the wrong key.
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
    // Presence is kept apart from the text because "VORN_INTERFACE=" still means that an interface
    // was published, which collect_network treats differently from no key at all.
    state.has_interface = lookups[interface_key].found;
    state.has_endpoint = lookups[endpoint_key].found;
    return state;
}

bool collect_endpoint(const char *cmdline, const network_state &state, status_snapshot &snapshot)
{
    fact<128> &server = snapshot.server;
    clear_fact(server);
    // The kernel word is written straight into the fact. If VORNDEST is present it overwrites
    // that, even with an empty value: "vornd=a" with "VORNDEST=" leaves the server unknown and
    // still returns true.
    bool configured = find_cmdline_param(cmdline, "vornd", server.text, sizeof server.text);
    if (state.has_endpoint) {
        copy_printable(server.text, sizeof server.text, state.endpoint);
        configured = true;
    }
    // An endpoint word or key with an empty value configures the endpoint without naming it.
    known_if_not_empty(server);
    return configured;
}

void collect_network(const network_state &state, const char *cmdline, const input_directory &sys_root,
                     status_snapshot &snapshot)
{
    keep_if_not_empty(snapshot.interface, state.interface);
    keep_if_not_empty(snapshot.address, state.address);
    keep_if_not_empty(snapshot.gateway, state.gateway);
    keep_if_not_empty(snapshot.dns_servers, state.dns_servers);

    // The copy below takes its length from the source, so both arrays must stay equally wide.
    static_assert(sizeof state.method == sizeof snapshot.method);
    memcpy(snapshot.method, state.method, sizeof state.method);
    // Without a method in the state file, one is inferred from the kernel words. The conditional
    // applies to the whole "or", so either word alone gives "static".
    if (!snapshot.method[0])
        set_text(snapshot.method, sizeof snapshot.method,
                 has_cmdline_word(cmdline, "hostip") || has_cmdline_word(cmdline, "ipaddr") ? "static" : "automatic");
    // This view looks into the very buffer that the branches rewrite, so it must not be read after
    // either set_text.
    std::string_view method(snapshot.method);
    // Relies on the address stored above: a colon as in "fd00::5" gives "SLAAC/DHCPv6", while an
    // IPv4 or empty address gives "DHCP". A spelling not listed, such as "ibft", stays as written.
    if (method == "auto" || method == "automatic" || method == "dhcp")
        set_text(snapshot.method, sizeof snapshot.method,
                 strchr(snapshot.address.text, ':') ? "SLAAC/DHCPv6" : "DHCP");
    else if (method == "static" || method == "manual")
        set_text(snapshot.method, sizeof snapshot.method, "Static");

    // The interface's own sysfs entries fill in what the state file left out, once the
    // services have published an interface, and only under a name that cannot leave the
    // directory. Until then the state file's link and MAC address are not trusted either.
    clear_fact(snapshot.link_state);
    clear_fact(snapshot.mac_address);
    // Lets the display tell "not looked up yet" from "looked up and not found"; the tests expect
    // "waiting" for the link in the first case and "unknown" in the second.
    snapshot.link_looked_up = false;
    // An empty published name passes this test: state file values then still count, and
    // fill_from_sysfs refuses to build a path from it. A name like "../eth0" stops here.
    if (!state.has_interface || (state.interface[0] && !is_safe_name(state.interface)))
        return;
    snapshot.link_looked_up = true;
    fill_from_sysfs(state.link_state, sys_root, state.interface, "operstate", snapshot.link_state);
    fill_from_sysfs(state.mac_address, sys_root, state.interface, "address", snapshot.mac_address);
}

void split_destiny(const char *text, char *action_name, size_t action_size, char *target, size_t target_size)
{
    std::string_view destiny(text);
    // The keyword ends at whichever comes first, a blank or an equals sign. In "install image=x"
    // the blank at 7 beats the equals sign at 13; in "a=b c" the equals sign at 1 beats the blank
    // at 3. With neither, separator is npos.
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
    // Skips the whole run of separators but keeps later ones: "osimage = = rocky9" gives "rocky9",
    // and "install image=x" keeps "image=x".
    size_t rest = destiny.find_first_not_of(" \t=", separator + 1);
    // With nothing but separators left, text + rest points at the terminator and the target
    // becomes empty.
    if (rest == std::string_view::npos)
        rest = destiny.size();
    // The precision argument of "%.*s" must be an int. For "=rest" it is 0, which gives an empty
    // keyword.
    format_text(action_name, action_size, "%.*s", static_cast<int>(separator), text);
    format_text(target, target_size, "%s", text + rest);
}

// For an unknown keyword the caller's own pointer comes back, so the result lives no longer than
// the argument.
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
    clear_fact(snapshot.action_name);
    clear_fact(snapshot.action_label);
    clear_fact(snapshot.target);
    char *name = snapshot.action_name.text;
    char *target = snapshot.target.text;
    constexpr size_t name_size = sizeof snapshot.action_name.text;
    constexpr size_t target_size = sizeof snapshot.target.text;
    // The keyword alone selects the record, and the target comes from that same record. An action
    // without a target thus stays without one and does not borrow the registration's, which
    // belongs to another action.
    if (action.action[0]) {
        set_text(name, name_size, action.action);
        set_text(target, target_size, action.target);
    } else if (registration.action[0]) {
        set_text(name, name_size, registration.action);
        set_text(target, target_size, registration.target);
    } else {
        char destiny[scratch_size] = "";
        // Reading the file successfully is enough to skip the kernel word, even if its line is
        // empty: a blank destiny file hides "destiny=netboot" and leaves the action unknown.
        if (read_line_into(destiny_file, destiny, sizeof destiny) ||
            find_cmdline_param(cmdline, "destiny", destiny, sizeof destiny))
            split_destiny(destiny, name, name_size, target, target_size);
    }
    // set_text and split_destiny fill only the text, so the known flags are derived here for
    // whichever source was used.
    known_if_not_empty(snapshot.action_name);
    known_if_not_empty(snapshot.target);
    if (snapshot.action_name.known)
        set_fact(snapshot.action_label, action_label_of(name));
}

void collect_inventories(const char *extension_dir, const char *provider_dir, status_snapshot &snapshot)
{
    fact<256> &extensions = snapshot.extension_names;
    fact<256> &providers = snapshot.provider_names;
    // The count and the list can disagree: a file whose name does not fit the field is still
    // counted, so a positive count may come with an unknown list.
    snapshot.extension_count = list_directory_names(extension_dir, ".raw", extensions.text, sizeof extensions.text);
    snapshot.provider_count = list_directory_names(provider_dir, ".json", providers.text, sizeof providers.text);
    known_if_not_empty(extensions);
    known_if_not_empty(providers);
}

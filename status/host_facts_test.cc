/*
 * Checks the collection steps against files laid out by test_world. A test writes source files and
 * then either runs a whole pass through collect_status or calls one step on the fixture's
 * snapshot, and mostly compares the text the console would show, placeholders included. Files stay
 * in place between passes of one test, so later writes build on earlier ones and the order of the
 * blocks matters. The text helpers is_reported_value, split_destiny and action_label_of need no
 * files and are checked through tables.
 */
#include "host_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "shown_text.h"
#include "status_snapshot.h"
#include "test_world.h"

namespace {

// GoogleTest builds a new fixture for each test, so files and snapshot do not carry over from one
// test to the next, though they do between the steps of a single test.
class host_facts : public ::testing::Test {
protected:
    test_world world;
    // Receives the results of steps called directly; full passes use a snapshot of their own.
    status_snapshot snapshot{};
    std::string cmdline;

    // Builds a new input_directory on each call, because tests delete and recreate these trees
    // between steps.
    input_directory sys_root() const { return input_directory(world.path("sys").c_str()); }
    input_directory proc_root() const { return input_directory(world.path("proc").c_str()); }
    status_snapshot collected()
    {
        status_snapshot full;
        collect_status(&full);
        return full;
    }
    // A field of a fresh pass as the console shows it.
    std::string shown(snapshot_field field)
    {
        // Every call runs a complete pass. Tests that compare several fields collect once and use
        // the overload taking a snapshot.
        return shown_text(collected(), field);
    }
    std::string shown(const status_snapshot &s, snapshot_field field) const { return shown_text(s, field); }
    // Reads the fixture's snapshot without collecting, so the step under test must have been
    // called before.
    std::string shown_step(snapshot_field field) const { return shown_text(snapshot, field); }
};

TEST_F(host_facts, node_name_prefers_registration_then_response_file)
{
    // "unassigned" is also what the console shows for an unknown node name, so this covers the
    // case where no source exists.
    EXPECT_EQ(shown(snapshot_field::node_name), "unassigned");
    // A key with an empty value must count as no name.
    world.write("run/vorn-response.env", "VORN_NODE_NAME=\n");
    EXPECT_EQ(shown(snapshot_field::node_name), "unassigned");
    world.write("run/vorn-response.env", "VORN_NODE_NAME=from-response\n");
    EXPECT_EQ(shown(snapshot_field::node_name), "from-response");
    // The response file still holds its name, so this shows that the record outranks it.
    world.write_stage("registration", "SCHEMA=1\nSTATE=RUNNING\nUPDATED_SECONDS=1\nNODE_NAME=from-vorn\n");
    EXPECT_EQ(shown(snapshot_field::node_name), "from-vorn");

    char host[256] = "";
    gethostname(host, sizeof host);
    // The field keeps at most 63 characters of the host name, so the expected text is cut the same
    // way before comparing.
    EXPECT_EQ(shown(snapshot_field::host_name), std::string(host).substr(0, 63));
}

TEST_F(host_facts, release_from_name_and_version)
{
    // No os-release has been written yet, so the built-in name appears alone.
    EXPECT_STREQ(collected().release, "Vorn Ondrela");
    // The version is joined to the default name because the file has no NAME.
    world.write("os-release", "VERSION_ID=\"2.4\"\n");
    EXPECT_STREQ(collected().release, "Vorn Ondrela 2.4");
    world.write("os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    EXPECT_STREQ(collected().release, "Debian GNU/Linux 12");
    // The empty NAME replaces the default, and without a version no space is added either.
    world.write("os-release", "NAME=\n");
    EXPECT_STREQ(collected().release, "");
}

// Calls the step directly so that the machine name can be chosen freely, whatever machine runs the
// test.
TEST_F(host_facts, firmware_by_architecture)
{
    struct firmware_case {
        const char *architecture;
        bool efi;
        bool opal;
        const char *cmdline;
        const char *firmware;
    };
    // Besides the plain cases, "unknown" must fall through to the PC branch, riscv64 must ignore
    // the EFI directory, and s390x with another loader must stay unreported even though EFI is
    // present.
    const firmware_case cases[] = {
        {"x86_64", true, false, "", "UEFI"},
        {"x86_64", false, false, "", "BIOS"},
        {"unknown", false, false, "", "BIOS"},
        {"aarch64", true, false, "", "UEFI"},
        {"armv7l", false, false, "", "Device Tree"},
        {"ppc64le", false, true, "", "OPAL"},
        {"ppc64", false, false, "", "PAPR"},
        {"riscv64", true, false, "", "OpenSBI"},
        {"s390x", false, false, "vorn.bootloader=s390-ccw", "s390-ccw BIOS"},
        {"s390x", true, false, "vorn.bootloader=tolk", "not reported"},
    };
    for (const firmware_case &c : cases) {
        // Without removing both trees, the EFI or OPAL directory of an earlier case would decide
        // the later ones.
        world.remove("sys");
        world.remove("proc");
        if (c.efi)
            world.make_directory("sys/firmware/efi");
        if (c.opal)
            world.make_directory("proc/device-tree/ibm,opal");
        // Held in the fixture's string, so the pointer passed on the next line stays valid during
        // the call.
        cmdline = c.cmdline;
        collect_firmware(c.architecture, cmdline.c_str(), sys_root(), proc_root(), snapshot);
        EXPECT_EQ(shown_step(snapshot_field::firmware), c.firmware) << c.architecture << (c.efi ? " efi" : "");
    }
}

TEST_F(host_facts, boot_loader_from_kernel_words)
{
    // The second row proves that the explicit word beats BOOTIF. "Tolk" fails because the
    // comparison respects case, an empty value still counts as a word, and a bare BOOTIF does not.
    const std::pair<const char *, const char *> cases[] = {
        {"vorn.bootloader=tolk", "Tolk"},
        {"vorn.bootloader=pxelinux BOOTIF=x", "PXELINUX"},
        {"vorn.bootloader=elilo", "ELILO"},
        {"vorn.bootloader=s390-ccw", "QEMU TFTP loader"},
        {"vorn.bootloader=Tolk", "unrecognized"},
        {"vorn.bootloader=", "unrecognized"},
        {"BOOTIF=01-aa", "PXE (unknown loader)"},
        {"BOOTIF", "not reported"},
        {"", "not reported"},
    };
    for (const auto &[words, loader] : cases) {
        cmdline = words;
        // The snapshot is reused across rows, so the last two also show that an earlier loader
        // name is cleared.
        collect_boot_loader(cmdline.c_str(), snapshot);
        EXPECT_EQ(shown_step(snapshot_field::boot_loader), loader) << words;
    }
}

TEST_F(host_facts, serial_skips_firmware_filler)
{
    // With no source files at all, both facts must be unreported.
    collect_serial_and_uuid("x86_64", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::serial), "not reported");
    EXPECT_EQ(shown_step(snapshot_field::uuid), "not reported");

    // Filler in the first source and a missing second one make the loop go on to the third.
    world.write("sys/class/dmi/id/product_serial", "To be filled by O.E.M.\n");
    world.write("proc/device-tree/system-id", "SYS-9\n");
    collect_serial_and_uuid("x86_64", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::serial), "SYS-9");

    // Now the second source exists as well and must win over system-id, which is still there. The
    // filler in product_serial remains, so it is skipped again.
    world.write("sys/firmware/devicetree/base/serial-number", "DT-1\n");
    // Filler in the only UUID source used for x86_64 leaves the UUID unreported.
    world.write("sys/class/dmi/id/product_uuid", "Not Specified\n");
    collect_serial_and_uuid("x86_64", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::serial), "DT-1");
    EXPECT_EQ(shown_step(snapshot_field::uuid), "not reported");
}

TEST_F(host_facts, s390x_takes_the_uuid_from_sysinfo)
{
    // A perfectly usable serial, written to show that s390x ignores it.
    world.write("sys/class/dmi/id/product_serial", "SERIAL\n");
    // The partition's UUID comes first in the file, yet the guest's must be chosen, so preference
    // does not depend on line order.
    world.write("proc/sysinfo", "LPAR UUID: lpar-1\nVM00 UUID: vm-1\n");
    collect_serial_and_uuid("s390x", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::serial), "not reported");
    EXPECT_EQ(shown_step(snapshot_field::uuid), "vm-1");

    // With neither a guest UUID nor a control program line, the partition's UUID is acceptable.
    world.write("proc/sysinfo", "LPAR UUID: lpar-1\n");
    collect_serial_and_uuid("s390x", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::uuid), "lpar-1");

    // The control program line alone changes the outcome from the previous block: the same
    // partition UUID is now withheld.
    world.write("proc/sysinfo", "VM00 Control Program: z/VM\nLPAR UUID: lpar-1\n");
    collect_serial_and_uuid("s390x", sys_root(), proc_root(), snapshot);
    EXPECT_EQ(shown_step(snapshot_field::uuid), "not reported") << "a guest never shows the LPAR's UUID";
}

struct network_case {
    const char *name;
    const char *cmdline;
    // Written as the whole network state file; an empty string stands for a file without keys.
    std::string state_file;
    // The expected texts as shown on the console, placeholders included, not the raw field
    // contents.
    const char *interface, *address, *method, *link, *mac;
};

TEST_F(host_facts, network_placeholders_method_link_and_mac)
{
    // These entries exist in every case, so a case that shows no link state proves that they were
    // not consulted or not matched.
    world.write("sys/class/net/eth0/operstate", "up\n");
    world.write("sys/class/net/eth0/address", "52:54:00:00:00:01\n");
    // An interface published with an empty name is shown as "waiting"; an interface that
    // happens to have that name is not the one the services meant.
    world.write("sys/class/net/waiting/operstate", "up\n");
    world.write("sys/class/net/waiting/address", "52:54:00:00:00:02\n");
    // For the link, "waiting" means that no lookup was allowed and "unknown" that it found
    // nothing; the MAC address reads "unknown" either way. That is why "VORN_INTERFACE=" expects
    // "unknown" while "../eth0" expects "waiting".
    const network_case cases[] = {
        {"nothing", "", "", "waiting", "waiting", "DHCP", "waiting", "unknown"},
        {"static from ipaddr word", "ipaddr=10.0.0.5", "", "waiting", "waiting", "Static", "waiting", "unknown"},
        {"automatic with v6 address", "", "VORN_SOURCE_ADDRESS=fd00::5\n", "waiting", "fd00::5", "SLAAC/DHCPv6",
         "waiting", "unknown"},
        {"method as written", "", "VORN_NETWORK_METHOD=DHCP\n", "waiting", "waiting", "DHCP", "waiting", "unknown"},
        {"manual is static", "", "VORN_NETWORK_METHOD=manual\n", "waiting", "waiting", "Static", "waiting",
         "unknown"},
        {"other method kept", "", "VORN_NETWORK_METHOD=ibft\n", "waiting", "waiting", "ibft", "waiting", "unknown"},
        {"empty prefixed address has no fallback", "",
         "VORN_SOURCE_PREFIXED_ADDRESS=\nVORN_SOURCE_ADDRESS=10.0.0.9\n", "waiting", "waiting", "DHCP", "waiting",
         "unknown"},
        {"link and mac from sysfs", "", "VORN_INTERFACE=eth0\n", "eth0", "waiting", "DHCP", "up",
         "52:54:00:00:00:01"},
        {"state file wins over sysfs", "", "VORN_INTERFACE=eth0\nVORN_LINK_STATE=dormant\nVORN_MAC_ADDRESS=m\n",
         "eth0", "waiting", "DHCP", "dormant", "m"},
        {"no interface key overrides link and mac", "", "VORN_LINK_STATE=up\nVORN_MAC_ADDRESS=m\n", "waiting",
         "waiting", "DHCP", "waiting", "unknown"},
        {"empty interface key reads waiting", "", "VORN_INTERFACE=\n", "waiting", "waiting", "DHCP", "unknown",
         "unknown"},
        {"unsafe interface builds no path", "", "VORN_INTERFACE=../eth0\n", "../eth0", "waiting", "DHCP",
         "waiting", "unknown"},
        {"missing sysfs entry", "", "VORN_INTERFACE=eth9\n", "eth9", "waiting", "DHCP", "unknown", "unknown"},
    };
    for (const network_case &c : cases) {
        // Both inputs are rewritten in each round, so no case inherits the words or keys of the
        // one before.
        world.write("cmdline", std::string(c.cmdline) + "\n");
        world.write("run/ondrela.env", c.state_file);
        // One pass serves all the checks below, so they describe the same reading.
        status_snapshot s = collected();
        EXPECT_EQ(shown(s, snapshot_field::interface), c.interface) << c.name;
        EXPECT_EQ(shown(s, snapshot_field::address), c.address) << c.name;
        EXPECT_EQ(shown(s, snapshot_field::method), c.method) << c.name;
        EXPECT_EQ(shown(s, snapshot_field::link_state), c.link) << c.name;
        EXPECT_EQ(shown(s, snapshot_field::mac_address), c.mac) << c.name;
        // No case sets a gateway or DNS servers, so both must stay unreported throughout.
        EXPECT_EQ(shown(s, snapshot_field::gateway), "not reported") << c.name;
        EXPECT_EQ(shown(s, snapshot_field::dns_servers), "not reported") << c.name;
    }
}

TEST(is_reported_value, rejects_placeholders_case_sensitively)
{
    // "none" and "Unknown" differ from the rejected words only in case and must therefore count as
    // values.
    const std::pair<const char *, bool> cases[] = {
        {"", false},          {"None", false},         {"Not Specified", false}, {"To be filled by O.E.M.", false},
        {"not reported", false}, {"unknown", false},   {"none", true},           {"Unknown", true},
        {"ABC123", true},
    };
    for (const auto &[text, reported] : cases)
        EXPECT_EQ(is_reported_value(text), reported) << text;
}

TEST(split_destiny, separates_keyword_and_target)
{
    // Covers each way to split: a blank first, an equals sign first, a mixed run of separators, no
    // separator, and a separator at the very start, which leaves the keyword empty.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"install image=x", "install", "image=x"},
        {"osimage=rocky9", "osimage", "rocky9"},
        {"osimage = = rocky9", "osimage", "rocky9"},
        {"shell", "shell", ""},
        {"=rest", "", "rest"},
        {"a=b c", "a", "b c"},
        {"runcmd  \t echo hi", "runcmd", "echo hi"},
    };
    for (const auto &[text, action, target] : cases) {
        // Left uninitialised on purpose of the check: "shell" passes only if the function also
        // writes the empty target.
        char name[64];
        char argument[192];
        split_destiny(text, name, sizeof name, argument, sizeof argument);
        EXPECT_STREQ(name, action) << text;
        EXPECT_STREQ(argument, target) << text;
    }
}

TEST_F(host_facts, action_from_records_then_destiny)
{
    status_snapshot s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_name), "waiting");
    EXPECT_EQ(shown(s, snapshot_field::action_label), "waiting");
    EXPECT_EQ(shown(s, snapshot_field::target), "none");

    // Neither a record nor a destiny file exists yet, so the kernel word is the last resort and
    // gets used.
    world.write("cmdline", "destiny=netboot\n");
    s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_label), "Boot stateless image");

    // The kernel word is still "netboot", so the result shows that the file outranks it.
    world.write("run/destiny", "install rocky9\n");
    s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_label), "Install assigned image");
    EXPECT_EQ(shown(s, snapshot_field::target), "rocky9");

    // The blank line must not let the kernel word "netboot" back in.
    world.write("run/destiny", "\n");
    s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_name), "waiting") << "an empty destiny file still counts as read";

    // The record supplies both keyword and target, although the destiny file and kernel word are
    // still present.
    world.write_stage("registration",
                      "SCHEMA=1\nSTATE=ACTION_RECEIVED\nUPDATED_SECONDS=1\nACTION=shell\nTARGET=from-registration\n");
    s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_label), "Maintenance wait");
    EXPECT_EQ(shown(s, snapshot_field::target), "from-registration");

    // The keyword is not in the table, so it is its own label. The registration record still holds
    // a target, which must not be combined with this action.
    world.write_stage("action", "SCHEMA=1\nSTATE=RUNNING\nUPDATED_SECONDS=1\nACTION=frobnicate\n");
    s = collected();
    EXPECT_EQ(shown(s, snapshot_field::action_label), "frobnicate");
    EXPECT_EQ(shown(s, snapshot_field::target), "none") << "the action record's empty target wins";
}

TEST(action_label_of, maps_every_keyword)
{
    // Lists the full table, so a changed or added label has to be updated here too. The final
    // "Install" checks that a keyword in different case is returned unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"discover", "Discover hardware"}, {"standby", "Wait for Vorn"}, {"shell", "Maintenance wait"},
        {"osimage", "Boot assigned image"}, {"ondiscover", "Complete discovery chain"},
        {"install", "Install assigned image"}, {"netboot", "Boot stateless image"},
        {"statelite", "Boot statelite image"}, {"boot", "Reboot node"}, {"reboot", "Reboot node"},
        {"shutdown", "Power off node"}, {"configraid", "Configure storage"}, {"runcmd", "Run command"},
        {"runimage", "Run service image"}, {"Install", "Install"},
    };
    for (const auto &[keyword, label] : cases)
        EXPECT_STREQ(action_label_of(keyword), label) << keyword;
}

TEST_F(host_facts, inventories_count_and_list)
{
    status_snapshot s = collected();
    EXPECT_EQ(s.extension_count, 0u);
    EXPECT_EQ(shown(s, snapshot_field::extension_names), "none");
    EXPECT_EQ(shown(s, snapshot_field::provider_names), "none");

    world.write("extensions/a.raw", "");
    world.write("extensions/b.raw", "");
    // Has neither suffix, so it must be left out of both the count and the list.
    world.write("extensions/c.txt", "");
    world.write("providers/ipmi.json", "{}");
    s = collected();
    EXPECT_EQ(s.extension_count, 2u);
    // A directory is read in no guaranteed order, so both sequences are accepted.
    EXPECT_TRUE(std::string(s.extension_names.text) == "a.raw, b.raw" || std::string(s.extension_names.text) == "b.raw, a.raw");
    EXPECT_EQ(s.provider_count, 1u);
    EXPECT_STREQ(s.provider_names.text, "ipmi.json");

    world.remove("extensions");
    // The name has 249 + 4 = 253 characters, short enough for a file name on Linux but expected
    // not to fit the list field. The count must still include it.
    world.write("extensions/" + std::string(249, 'n') + ".raw", "");
    s = collected();
    EXPECT_EQ(s.extension_count, 1u);
    EXPECT_EQ(shown(s, snapshot_field::extension_names), "none") << "counted, but no name fitted";
}

}  // namespace

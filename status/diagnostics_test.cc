#include "diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// N comes from the array's type, so the text has the greatest length the field can hold, N - 1
// letters, and follows the field when its size changes.
template <size_t N>
void fill(char (&field)[N], char letter)
{
    memset(field, letter, N - 1);
    field[N - 1] = '\0';
}

// Stands after the array overload because it calls it: a char array brings no namespace to search
// at instantiation, so only overloads declared earlier are found.
template <size_t N>
void fill(fact<N> &field, char letter)
{
    fill(field.text, letter);
    field.known = true;
}

void fill(stage_digest &stage, char letter)
{
    stage.valid = true;
    stage.state = stage_state::configuring_network;  // the longest keyword
    fill(stage.detail, letter);
    fill(stage.code, letter);
    fill(stage.recovery, letter);
}

// A snapshot for the longest report: texts filled to their capacity, the longest state keyword,
// and counters at 4294967295, the ten digits that are the most a uint32_t prints. A text field
// added to the report must be filled here too, or the length test no longer covers the worst case.
status_snapshot full_snapshot()
{
    status_snapshot s{};
    s.state = stage_state::configuring_network;
    fill(s.activity, 'a'); fill(s.in_stage, 'a'); fill(s.progress, 'a');
    fill(s.error, 'a'); fill(s.recovery, 'a'); fill(s.network_stage, 'a'); fill(s.extensions_stage, 'a');
    fill(s.registration_stage, 'a'); fill(s.action_stage, 'a');
    fill(s.node_name, 'a'); fill(s.host_name, 'a'); fill(s.serial, 'a'); fill(s.uuid, 'a');
    fill(s.release, 'a'); fill(s.architecture, 'a'); fill(s.kernel, 'a'); fill(s.firmware, 'a');
    fill(s.boot_loader, 'a'); fill(s.interface, 'a'); fill(s.link_state, 'a'); fill(s.method, 'a');
    fill(s.address, 'a'); fill(s.mac_address, 'a'); fill(s.gateway, 'a'); fill(s.dns_servers, 'a');
    fill(s.server, 'a'); fill(s.action_name, 'a'); fill(s.action_label, 'a');
    fill(s.target, 'a'); fill(s.extension_names, 'a'); fill(s.provider_names, 'a');
    s.extension_count = UINT32_MAX;
    s.provider_count = UINT32_MAX;
    return s;
}

TEST(format_diagnostics, lays_out_every_section)
{
    status_snapshot s{};
    set_fact(s.node_name, "node-7");
    s.network_stage.valid = true;
    s.network_stage.state = stage_state::ready;
    set_fact(s.action_label, "Install assigned image");
    set_fact(s.action_name, "install");
    s.extension_count = 2;
    char report[4096];
    int length = format_diagnostics(s, report, sizeof report);
    std::string text(report);
    // Nothing was cut here, so the returned length of the whole report equals the stored length.
    EXPECT_EQ(static_cast<size_t>(length), text.size());
    // With position 0, rfind can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("Identity\n\n  Node: node-7\n  Local hostname: unknown\n", 0), 0u);
    EXPECT_NE(text.find("\n\nManagement network\n\n  State: READY\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Server: none\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Name: Install assigned image\n  Code: install\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Extensions: 2\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 23), "\n  Provider names: none") << "the report ends without a line feed";
}

// A stage's code and recovery stand in full under its section, each only when its record
// gave it: the screen's rows have room for a part of them only.
TEST(format_diagnostics, shows_each_stage_code_and_recovery_under_its_section)
{
    struct stage_case {
        stage_digest status_snapshot::*stage;
        const char *code;
        const char *recovery;
        std::string expected;
    };
    const std::string recovery(160, 'r');
    const stage_case cases[] = {
        {&status_snapshot::network_stage, "E_NO_LEASE", "Check that a DHCP server answers",
         "\n  Detail: the detail\n  Error code: E_NO_LEASE\n  Recovery: Check that a DHCP server answers\n"
         "  Interface: "},
        {&status_snapshot::registration_stage, "", "Check that vornd runs",
         "\n  Detail: the detail\n  Recovery: Check that vornd runs\n  Server: "},
        {&status_snapshot::action_stage, "E_DISK_WRITE", recovery.c_str(),
         "\n  Detail: the detail\n  Error code: E_DISK_WRITE\n  Recovery: " + recovery + "\n  Target: "},
        {&status_snapshot::extensions_stage, "E_EXTENSION", "",
         "\n  Extension detail: the detail\n  Extension error code: E_EXTENSION\n  Extensions: "},
    };
    for (const stage_case &c : cases) {
        status_snapshot s{};
        stage_digest &stage = s.*c.stage;
        stage.valid = true;
        stage.state = stage_state::failed;
        set_fact(stage.detail, "the detail");
        set_fact_unless_empty(stage.code, c.code);
        set_fact_unless_empty(stage.recovery, c.recovery);
        char report[diagnostics_report_capacity];
        format_diagnostics(s, report, sizeof report);
        std::string text(report);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.expected << "\nin\n" << text;
        EXPECT_EQ(text.find("Error code"), text.rfind("Error code")) << "one stage's lines only:\n" << text;
    }
}

// The report of a node about which nothing is known, whole: every line in its place, with
// the words for what is missing.
TEST(format_diagnostics, a_node_about_which_nothing_is_known)
{
    status_snapshot s{};
    // These two are plain character arrays without a known flag, so the test supplies the words
    // that the report shows.
    strcpy(s.release, "Vorn Ondrela");
    strcpy(s.method, "DHCP");
    char report[4096];
    format_diagnostics(s, report, sizeof report);
    EXPECT_STREQ(report, "Identity\n\n"
                         "  Node: unassigned\n"
                         "  Local hostname: unknown\n"
                         "  Serial: not reported\n"
                         "  UUID: not reported\n\n"
                         "System\n\n"
                         "  Release: Vorn Ondrela\n"
                         "  Architecture: unknown\n"
                         "  Kernel: unknown\n"
                         "  Firmware: not reported\n"
                         "  Boot loader: not reported\n\n"
                         "Management network\n\n"
                         "  State: unavailable\n"
                         "  Detail: No status record\n"
                         "  Interface: waiting\n"
                         "  Link: waiting\n"
                         "  Method: DHCP\n"
                         "  Address: waiting\n"
                         "  MAC: unknown\n"
                         "  Gateway: not reported\n"
                         "  DNS: not reported\n\n"
                         "Vorn\n\n"
                         "  State: unavailable\n"
                         "  Detail: No status record\n"
                         "  Server: none\n\n"
                         "Action\n\n"
                         "  Name: waiting\n"
                         "  Code: waiting\n"
                         "  State: unavailable\n"
                         "  Detail: No status record\n"
                         "  Target: none\n\n"
                         "Runtime\n\n"
                         "  Extension state: unavailable\n"
                         "  Extension detail: No status record\n"
                         "  Extensions: 0\n"
                         "  Extension names: none\n"
                         "  Providers: 0\n"
                         "  Provider names: none");
}

// The report's buffer is the longest report and its NUL, no less (a report would be cut)
// and no more.
TEST(format_diagnostics, a_full_snapshot_fills_the_report_buffer_exactly_and_cuts_cleanly)
{
    status_snapshot s = full_snapshot();
    char report[diagnostics_report_capacity];
    int length = format_diagnostics(s, report, sizeof report);
    EXPECT_EQ(static_cast<size_t>(length) + 1, diagnostics_report_capacity);
    EXPECT_EQ(strlen(report), static_cast<size_t>(length));

    char small[100];
    EXPECT_EQ(format_diagnostics(s, small, sizeof small), length);
    EXPECT_EQ(std::string(small), std::string(report, 99));
}

}  // namespace

#include "diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

template <size_t N>
void fill(char (&field)[N], char letter)
{
    memset(field, letter, N - 1);
    field[N - 1] = '\0';
}

status_snapshot full_snapshot()
{
    status_snapshot s{};
    fill(s.state, 'a'); fill(s.activity, 'a'); fill(s.in_stage, 'a'); fill(s.progress, 'a');
    fill(s.error, 'a'); fill(s.recovery, 'a'); fill(s.network_state, 'a'); fill(s.network_detail, 'a');
    fill(s.extensions_state, 'a'); fill(s.extensions_detail, 'a'); fill(s.registration_state, 'a');
    fill(s.registration_detail, 'a'); fill(s.action_state, 'a'); fill(s.action_detail, 'a');
    fill(s.node_name, 'a'); fill(s.host_name, 'a'); fill(s.serial, 'a'); fill(s.uuid, 'a');
    fill(s.release, 'a'); fill(s.architecture, 'a'); fill(s.kernel, 'a'); fill(s.firmware, 'a');
    fill(s.boot_loader, 'a'); fill(s.interface, 'a'); fill(s.link_state, 'a'); fill(s.method, 'a');
    fill(s.address, 'a'); fill(s.mac_address, 'a'); fill(s.gateway, 'a'); fill(s.dns_servers, 'a');
    fill(s.server, 'a'); fill(s.contact, 'a'); fill(s.action_name, 'a'); fill(s.action_label, 'a');
    fill(s.target, 'a'); fill(s.extension_names, 'a'); fill(s.provider_names, 'a');
    s.extension_count = UINT32_MAX;
    s.provider_count = UINT32_MAX;
    return s;
}

TEST(format_diagnostics, lays_out_every_section)
{
    status_snapshot s{};
    strcpy(s.node_name, "node-7");
    strcpy(s.network_state, "READY");
    strcpy(s.action_label, "Install assigned image");
    strcpy(s.action_name, "install");
    s.extension_count = 2;
    char report[4096];
    int length = format_diagnostics(s, report, sizeof report);
    std::string text(report);
    EXPECT_EQ(static_cast<size_t>(length), text.size());
    EXPECT_EQ(text.rfind("Identity\n\n  Node: node-7\n  Local hostname: \n", 0), 0u);
    EXPECT_NE(text.find("\n\nManagement network\n\n  State: READY\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Server: none\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Name: Install assigned image\n  Code: install\n"), std::string::npos);
    EXPECT_NE(text.find("\n  Extensions: 2\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 19), "\n  Provider names: ") << "the report ends without a line feed";
}

TEST(format_diagnostics, a_full_snapshot_fits_the_screen_buffer_and_cuts_cleanly)
{
    status_snapshot s = full_snapshot();
    char report[4096];
    int length = format_diagnostics(s, report, sizeof report);
    EXPECT_LT(length, 4096);
    EXPECT_EQ(strlen(report), static_cast<size_t>(length));

    char small[100];
    EXPECT_EQ(format_diagnostics(s, small, sizeof small), length);
    EXPECT_EQ(std::string(small), std::string(report, 99));
}

}  // namespace

#include "status_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

status_snapshot sample_snapshot()
{
    status_snapshot s{};
    strcpy(s.state, "RUNNING");
    strcpy(s.in_stage, "00:01:00");
    strcpy(s.activity, "Copying");
    strcpy(s.node_name, "node-7");
    strcpy(s.host_name, "localhost");
    strcpy(s.serial, "SN1");
    strcpy(s.interface, "eth0");
    strcpy(s.link_state, "up");
    strcpy(s.method, "DHCP");
    strcpy(s.address, "10.0.0.7/24");
    strcpy(s.mac_address, "52:54:00:00:00:07");
    strcpy(s.contact, "Action received");
    strcpy(s.registration_detail, "assigned");
    strcpy(s.action_label, "Install assigned image");
    strcpy(s.target, "img");
    return s;
}

status_view view_of(const status_snapshot &s)
{
    status_view view;
    build_status_view(s, &view);
    return view;
}

TEST(build_status_view, rows_in_order_with_placeholders)
{
    status_view view = view_of(sample_snapshot());
    const std::pair<const char *, const char *> rows[] = {
        {"State", "RUNNING"},      {"In stage", "00:01:00"},          {"Activity", "Copying"},
        {"Node", "node-7"},        {"Serial", "SN1"},                  {"Interface", "eth0"},
        {"Link", "up"},            {"Method", "DHCP"},                 {"Address", "10.0.0.7/24"},
        {"MAC", "52:54:00:00:00:07"}, {"Vorn server", "none"},         {"Vorn contact", "Action received"},
        {"Action", "Install assigned image"}, {"Target", "img"},       {"Progress", "none"},
    };
    for (int i = 0; i < status_view_row_count; ++i) {
        EXPECT_STREQ(view.rows[i].label, rows[i].first) << i;
        EXPECT_STREQ(view.rows[i].value, rows[i].second) << i;
    }
    EXPECT_STREQ(view.title, "node-7 | SN1");
    EXPECT_EQ(view.severity, 0);
}

TEST(build_status_view, title_falls_back_to_host_name_and_drops_unreported_serial)
{
    status_snapshot s = sample_snapshot();
    strcpy(s.node_name, "unassigned");
    strcpy(s.serial, "not reported");
    EXPECT_STREQ(view_of(s).title, "localhost");
    s.node_name[0] = '\0';
    strcpy(s.serial, "None");
    EXPECT_STREQ(view_of(s).title, "localhost");
}

TEST(build_status_view, failed_contact_shows_the_registration_detail)
{
    status_snapshot s = sample_snapshot();
    strcpy(s.contact, "Failed");
    strcpy(s.registration_detail, "No detail");
    EXPECT_STREQ(view_of(s).rows[11].value, "Failed: No detail");
    strcpy(s.registration_detail, "No status record");
    EXPECT_STREQ(view_of(s).rows[11].value, "Failed");
}

TEST(build_status_view, error_rows_and_severity)
{
    struct severity_case {
        const char *state;
        const char *error;
        const char *recovery;
        const char *progress;
        int severity;
        const char *row14;
        const char *value14;
        const char *row15;
        const char *value15;
    };
    const severity_case cases[] = {
        {"FAILED", "E1: broken", "", "", 2, "Error", "E1: broken", "Recovery", "See diagnostics"},
        {"FAILED", "E1: broken", "Reboot", "", 2, "Error", "E1: broken", "Recovery", "Reboot"},
        {"FAILED", "", "", "", 2, "Target", "img", "Progress", "none"},
        {"DEGRADED", "", "Check cable", "Attempt 1 of 3", 1, "Target", "img", "Progress", "Attempt 1 of 3"},
        {"failed", "", "", "", 0, "Target", "img", "Progress", "none"},
    };
    for (const severity_case &c : cases) {
        status_snapshot s = sample_snapshot();
        strcpy(s.state, c.state);
        strcpy(s.error, c.error);
        strcpy(s.recovery, c.recovery);
        strcpy(s.progress, c.progress);
        status_view view = view_of(s);
        EXPECT_EQ(view.severity, c.severity) << c.state;
        EXPECT_STREQ(view.rows[13].label, c.row14) << c.state;
        EXPECT_STREQ(view.rows[13].value, c.value14) << c.state;
        EXPECT_STREQ(view.rows[14].label, c.row15) << c.state;
        EXPECT_STREQ(view.rows[14].value, c.value15) << c.state;
    }
}

TEST(build_status_view, long_values_are_cut_to_the_row)
{
    status_snapshot s = sample_snapshot();
    memset(s.serial, 's', sizeof s.serial - 1);
    s.serial[sizeof s.serial - 1] = '\0';
    EXPECT_EQ(strlen(view_of(s).rows[4].value), 160u);
}

TEST(status_view_changed, ignores_only_the_in_stage_row)
{
    status_view base = view_of(sample_snapshot());
    status_view other = base;
    strcpy(other.rows[1].value, "99:99:99");
    EXPECT_EQ(status_view_changed(base, other), 0);

    other = base;
    other.severity = 2;
    EXPECT_EQ(status_view_changed(base, other), 1);
    other = base;
    strcpy(other.title, "changed");
    EXPECT_EQ(status_view_changed(base, other), 1);
    for (int row : {0, 2, 14}) {
        other = base;
        strcpy(other.rows[row].value, "changed");
        EXPECT_EQ(status_view_changed(base, other), 1) << row;
        other = base;
        strcpy(other.rows[row].label, "changed");
        EXPECT_EQ(status_view_changed(base, other), 1) << row;
    }
}

}  // namespace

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
    for (snapshot_fact fact : {snapshot_fact::node_name, snapshot_fact::host_name, snapshot_fact::serial,
                               snapshot_fact::interface, snapshot_fact::link_state, snapshot_fact::address,
                               snapshot_fact::mac_address, snapshot_fact::registration_record,
                               snapshot_fact::action_name, snapshot_fact::target})
        set_known(s, fact, true);
    return s;
}

// A text fact set by hand, known exactly when it has text, as the pass leaves it.
template <size_t N>
void set_text_fact(status_snapshot &s, snapshot_fact fact, char (&field)[N], const char *text)
{
    strcpy(field, text);
    set_known(s, fact, text[0] != '\0');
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
    for (const status_row_entry &entry : status_row_table) {
        EXPECT_STREQ(view_row(view, entry.row).label, rows[row_index(entry.row)].first) << entry.label;
        EXPECT_STREQ(view_row(view, entry.row).value, rows[row_index(entry.row)].second) << entry.label;
    }
    EXPECT_STREQ(view.title, "node-7 | SN1");
    EXPECT_EQ(view.severity, 0);
}

TEST(build_status_view, title_falls_back_to_host_name_and_drops_unreported_serial)
{
    status_snapshot s = sample_snapshot();
    strcpy(s.node_name, "unassigned");
    set_known(s, snapshot_fact::node_name, false);
    EXPECT_STREQ(view_of(s).title, "localhost | SN1");
    strcpy(s.serial, "not reported");
    set_known(s, snapshot_fact::serial, false);
    EXPECT_STREQ(view_of(s).title, "localhost");
}

TEST(build_status_view, failed_contact_shows_the_registration_detail)
{
    status_snapshot s = sample_snapshot();
    strcpy(s.contact, "Failed");
    strcpy(s.registration_detail, "No detail");
    EXPECT_STREQ(view_row(view_of(s), status_row::contact).value, "Failed: No detail");
    strcpy(s.registration_detail, "No status record");
    set_known(s, snapshot_fact::registration_record, false);
    EXPECT_STREQ(view_row(view_of(s), status_row::contact).value, "Failed");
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
        set_text_fact(s, snapshot_fact::error, s.error, c.error);
        set_text_fact(s, snapshot_fact::recovery, s.recovery, c.recovery);
        set_text_fact(s, snapshot_fact::progress, s.progress, c.progress);
        status_view view = view_of(s);
        EXPECT_EQ(view.severity, c.severity) << c.state;
        EXPECT_STREQ(view_row(view, status_row::target).label, c.row14) << c.state;
        EXPECT_STREQ(view_row(view, status_row::target).value, c.value14) << c.state;
        EXPECT_STREQ(view_row(view, status_row::progress).label, c.row15) << c.state;
        EXPECT_STREQ(view_row(view, status_row::progress).value, c.value15) << c.state;
    }
}

TEST(build_status_view, long_values_are_cut_to_the_row)
{
    status_snapshot s = sample_snapshot();
    memset(s.serial, 's', sizeof s.serial - 1);
    s.serial[sizeof s.serial - 1] = '\0';
    EXPECT_EQ(strlen(view_row(view_of(s), status_row::serial).value), 160u);
}

TEST(status_view_changed, ignores_only_the_in_stage_row)
{
    status_view base = view_of(sample_snapshot());
    status_view other = base;
    strcpy(other.rows[status_view_in_stage_row].value, "99:99:99");
    EXPECT_EQ(status_view_changed(base, other), 0);

    other = base;
    other.severity = 2;
    EXPECT_EQ(status_view_changed(base, other), 1);
    other = base;
    strcpy(other.title, "changed");
    EXPECT_EQ(status_view_changed(base, other), 1);
    for (status_row row : {status_row::state, status_row::activity, status_row::progress}) {
        other = base;
        strcpy(other.rows[row_index(row)].value, "changed");
        EXPECT_EQ(status_view_changed(base, other), 1) << row_index(row);
        other = base;
        strcpy(other.rows[row_index(row)].label, "changed");
        EXPECT_EQ(status_view_changed(base, other), 1) << row_index(row);
    }
}

}  // namespace

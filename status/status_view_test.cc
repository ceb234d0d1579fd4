#include "status_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

status_snapshot sample_snapshot()
{
    // Facts not set below, among them server, progress and error, stay unreported. That is why the
    // first test expects "none" for Vorn server and Progress, and the normal labels on the last
    // two rows.
    status_snapshot s{};
    s.state = stage_state::running;
    strcpy(s.in_stage, "00:01:00");
    set_fact(s.activity, "Copying");
    set_fact(s.node_name, "node-7");
    set_fact(s.host_name, "localhost");
    set_fact(s.serial, "SN1");
    set_fact(s.interface, "eth0");
    set_fact(s.link_state, "up");
    strcpy(s.method, "DHCP");
    set_fact(s.address, "10.0.0.7/24");
    set_fact(s.mac_address, "52:54:00:00:00:07");
    s.contact = vorn_contact::action_received;
    s.registration_stage.valid = true;
    s.registration_stage.state = stage_state::action_received;
    // This detail stays out of the contact row until a test sets contact to failed; a valid stage
    // alone does not bring it in.
    set_fact(s.registration_stage.detail, "assigned");
    set_fact(s.action_name, "install");
    set_fact(s.action_label, "Install assigned image");
    set_fact(s.target, "img");
    return s;
}

status_view view_of(const status_snapshot &s)
{
    // The view may start uninitialised, since build_status_view clears it before writing.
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
        EXPECT_STREQ(view_row(view, entry.row).label, rows[row_index(entry.row)].first) << entry.label.screen;
        EXPECT_STREQ(view_row(view, entry.row).value, rows[row_index(entry.row)].second) << entry.label.screen;
    }
    EXPECT_STREQ(view.title, "node-7 | SN1");
    EXPECT_EQ(view.severity, 0);
}

TEST(build_status_view, title_falls_back_to_host_name_and_drops_unreported_serial)
{
    status_snapshot s = sample_snapshot();
    // The facts are cleared one after another on the same snapshot, so each expectation builds on
    // the last: first the host name steps in, then the serial and its separator go, and at the end
    // only the placeholder is left.
    clear_fact(s.node_name);
    EXPECT_STREQ(view_of(s).title, "localhost | SN1");
    clear_fact(s.serial);
    EXPECT_STREQ(view_of(s).title, "localhost");
    clear_fact(s.host_name);
    EXPECT_STREQ(view_of(s).title, "unknown");
}

TEST(build_status_view, failed_contact_shows_the_registration_detail)
{
    status_snapshot s = sample_snapshot();
    s.contact = vorn_contact::failed;
    s.registration_stage.state = stage_state::failed;
    EXPECT_STREQ(view_row(view_of(s), status_row::contact).value, "Failed: assigned");
    // The stage is still valid, so the colon stays and a placeholder follows it.
    clear_fact(s.registration_stage.detail);
    EXPECT_STREQ(view_row(view_of(s), status_row::contact).value, "Failed: No detail");
    // An empty stage is no longer valid, which leaves the contact text alone, without a colon.
    s.registration_stage = {};
    EXPECT_STREQ(view_row(view_of(s), status_row::contact).value, "Failed");
}

TEST(build_status_view, error_rows_and_severity)
{
    struct severity_case {
        stage_state state;
        const char *error;
        const char *recovery;
        const char *progress;
        int severity;
        const char *row14;
        const char *value14;
        const char *row15;
        const char *value15;
    };
    // Severity follows the state, while the labels of the last two rows follow the error, so the
    // cases vary them separately. The degraded case also carries the recovery text "Check cable"
    // and expects "Attempt 1 of 3" in the progress row.
    const severity_case cases[] = {
        {stage_state::failed, "E1: broken", "", "", 2, "Error", "E1: broken", "Recovery", "See diagnostics"},
        {stage_state::failed, "E1: broken", "Reboot", "", 2, "Error", "E1: broken", "Recovery", "Reboot"},
        {stage_state::failed, "", "", "", 2, "Target", "img", "Progress", "none"},
        {stage_state::degraded, "", "Check cable", "Attempt 1 of 3", 1, "Target", "img", "Progress",
         "Attempt 1 of 3"},
        {stage_state::ready, "", "", "", 0, "Target", "img", "Progress", "none"},
    };
    for (const severity_case &c : cases) {
        status_snapshot s = sample_snapshot();
        s.state = c.state;
        set_fact_unless_empty(s.error, c.error);
        set_fact_unless_empty(s.recovery, c.recovery);
        set_fact_unless_empty(s.progress, c.progress);
        status_view view = view_of(s);
        const char *state = stage_state_keyword(c.state);
        EXPECT_EQ(view.severity, c.severity) << state;
        EXPECT_STREQ(view_row(view, status_row::state).value, state);
        EXPECT_STREQ(view_row(view, status_row::target).label, c.row14) << state;
        EXPECT_STREQ(view_row(view, status_row::target).value, c.value14) << state;
        EXPECT_STREQ(view_row(view, status_row::progress).label, c.row15) << state;
        EXPECT_STREQ(view_row(view, status_row::progress).value, c.value15) << state;
    }
}

TEST(build_status_view, long_values_are_cut_to_the_row)
{
    status_snapshot s = sample_snapshot();
    // Fills the whole serial buffer, leaving one byte for the terminator. The row's value holds
    // 161 bytes, so 160 characters remain after the cut.
    memset(s.serial.text, 's', sizeof s.serial.text - 1);
    s.serial.text[sizeof s.serial.text - 1] = '\0';
    EXPECT_EQ(strlen(view_row(view_of(s), status_row::serial).value), 160u);
}

TEST(status_view_changed, ignores_only_the_in_stage_row)
{
    status_view base = view_of(sample_snapshot());
    status_view other = base;
    strcpy(other.rows[status_view_in_stage_row].value, "99:99:99");
    EXPECT_EQ(status_view_changed(base, other), 0);

    // Starting again from base before each edit keeps earlier differences from hiding a comparison
    // that no longer works.
    other = base;
    other.severity = 2;
    EXPECT_EQ(status_view_changed(base, other), 1);
    other = base;
    strcpy(other.title, "changed");
    EXPECT_EQ(status_view_changed(base, other), 1);
    // Takes the first row, the one right after the skipped "In stage" row and the last, so a loop
    // that stops early or skips too much is noticed. Value and label are changed separately
    // because either alone must count.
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

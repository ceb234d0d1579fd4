#include "status_view.h"

#include <cstring>
#include <string_view>

#include "stage_record.h"
#include "text_rules.h"

namespace {

void set_row(status_view &view, int row, const char *label, const char *value)
{
    format_text(view.rows[row].label, sizeof view.rows[row].label, "%s", label);
    format_text(view.rows[row].value, sizeof view.rows[row].value, "%s", value);
}

const char *or_none(const char *text)
{
    return text[0] ? text : "none";
}

bool same_row(const status_view_row &a, const status_view_row &b)
{
    return strcmp(a.label, b.label) == 0 && strcmp(a.value, b.value) == 0;
}

}  // namespace

void build_status_view(const status_snapshot &snapshot, status_view *view)
{
    memset(view, 0, sizeof *view);
    std::string_view node(snapshot.node_name);
    const char *display_name = node.empty() || node == "unassigned" ? snapshot.host_name : snapshot.node_name;
    if (is_reported_value(snapshot.serial) && std::string_view(snapshot.serial) != "not reported")
        format_text(view->title, sizeof view->title, "%s | %s", display_name, snapshot.serial);
    else
        format_text(view->title, sizeof view->title, "%s", display_name);

    char contact_line[161];
    if (std::string_view(snapshot.contact) == "Failed" &&
        std::string_view(snapshot.registration_detail) != "No status record")
        format_text(contact_line, sizeof contact_line, "%s: %s", snapshot.contact, snapshot.registration_detail);
    else
        format_text(contact_line, sizeof contact_line, "%s", snapshot.contact);

    bool has_error = snapshot.error[0] != '\0';
    set_row(*view, 0, "State", snapshot.state);
    set_row(*view, 1, "In stage", snapshot.in_stage);
    set_row(*view, 2, "Activity", snapshot.activity);
    set_row(*view, 3, "Node", snapshot.node_name);
    set_row(*view, 4, "Serial", snapshot.serial);
    set_row(*view, 5, "Interface", snapshot.interface);
    set_row(*view, 6, "Link", snapshot.link_state);
    set_row(*view, 7, "Method", snapshot.method);
    set_row(*view, 8, "Address", snapshot.address);
    set_row(*view, 9, "MAC", snapshot.mac_address);
    set_row(*view, 10, "Vorn server", or_none(snapshot.server));
    set_row(*view, 11, "Vorn contact", contact_line);
    set_row(*view, 12, "Action", snapshot.action_label);
    if (has_error) {
        set_row(*view, 13, "Error", snapshot.error);
        set_row(*view, 14, "Recovery", snapshot.recovery[0] ? snapshot.recovery : "See diagnostics");
    } else {
        set_row(*view, 13, "Target", snapshot.target);
        set_row(*view, 14, "Progress", or_none(snapshot.progress));
    }

    std::string_view state(snapshot.state);
    view->severity = state == "FAILED" ? 2 : state == "DEGRADED" ? 1 : 0;
}

int status_view_changed(const status_view &previous, const status_view &current)
{
    if (previous.severity != current.severity)
        return 1;
    if (strcmp(previous.title, current.title) != 0)
        return 1;
    for (int row = 0; row < status_view_row_count; ++row) {
        if (row != status_view_in_stage_row && !same_row(previous.rows[row], current.rows[row]))
            return 1;
    }
    return 0;
}

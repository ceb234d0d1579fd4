#include "status_view.h"

#include <cstring>
#include <string_view>

#include "placeholder.h"
#include "text_rules.h"

namespace {

constexpr bool table_in_row_order()
{
    for (int i = 0; i < status_view_row_count; ++i) {
        if (row_index(status_row_table[i].row) != i)
            return false;
    }
    return true;
}
static_assert(table_in_row_order(), "status_row_table is indexed by status_row");

void set_row(status_view &view, status_row row, bool has_error, const char *value)
{
    const status_row_entry &entry = row_entry(row);
    status_view_row &shown = view.rows[row_index(row)];
    format_text(shown.label, sizeof shown.label, "%s", has_error ? entry.error_label : entry.label);
    format_text(shown.value, sizeof shown.value, "%s", value);
}

// The fact's text when it is known, else the given placeholder's.
const char *known_or(const status_snapshot &snapshot, snapshot_fact fact, const char *text, placeholder missing)
{
    return is_known(snapshot, fact) ? text : placeholder_text(missing);
}

bool same_row(const status_view_row &a, const status_view_row &b)
{
    return strcmp(a.label, b.label) == 0 && strcmp(a.value, b.value) == 0;
}

}  // namespace

void build_status_view(const status_snapshot &snapshot, status_view *view)
{
    memset(view, 0, sizeof *view);
    const char *display_name =
        is_known(snapshot, snapshot_fact::node_name) ? snapshot.node_name : snapshot.host_name;
    if (is_known(snapshot, snapshot_fact::serial))
        format_text(view->title, sizeof view->title, "%s | %s", display_name, snapshot.serial);
    else
        format_text(view->title, sizeof view->title, "%s", display_name);

    char contact_line[161];
    if (std::string_view(snapshot.contact) == "Failed" && is_known(snapshot, snapshot_fact::registration_record))
        format_text(contact_line, sizeof contact_line, "%s: %s", snapshot.contact, snapshot.registration_detail);
    else
        format_text(contact_line, sizeof contact_line, "%s", snapshot.contact);

    bool has_error = is_known(snapshot, snapshot_fact::error);
    set_row(*view, status_row::state, has_error, snapshot.state);
    set_row(*view, status_row::in_stage, has_error, snapshot.in_stage);
    set_row(*view, status_row::activity, has_error, snapshot.activity);
    set_row(*view, status_row::node, has_error, snapshot.node_name);
    set_row(*view, status_row::serial, has_error, snapshot.serial);
    set_row(*view, status_row::interface, has_error, snapshot.interface);
    set_row(*view, status_row::link, has_error, snapshot.link_state);
    set_row(*view, status_row::method, has_error, snapshot.method);
    set_row(*view, status_row::address, has_error, snapshot.address);
    set_row(*view, status_row::mac, has_error, snapshot.mac_address);
    set_row(*view, status_row::server, has_error,
            known_or(snapshot, snapshot_fact::server, snapshot.server, placeholder::none));
    set_row(*view, status_row::contact, has_error, contact_line);
    set_row(*view, status_row::action, has_error, snapshot.action_label);
    if (has_error) {
        set_row(*view, status_row::target, has_error, snapshot.error);
        set_row(*view, status_row::progress, has_error,
                known_or(snapshot, snapshot_fact::recovery, snapshot.recovery, placeholder::see_diagnostics));
    } else {
        set_row(*view, status_row::target, has_error, snapshot.target);
        set_row(*view, status_row::progress, has_error,
                known_or(snapshot, snapshot_fact::progress, snapshot.progress, placeholder::none));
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

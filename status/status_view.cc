#include "status_view.h"

#include <cstring>

#include "shown_text.h"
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
// row_entry picks an entry by the enum's number and never searches, so two swapped table lines
// would give both rows the other's label. A wrong order stops the build here.
static_assert(table_in_row_order(), "status_row_table is indexed by status_row");

void set_row(status_view &view, status_row row, bool has_error, const char *value)
{
    const status_row_entry &entry = row_entry(row);
    status_view_row &shown = view.rows[row_index(row)];
    const status_row_label &label = has_error ? entry.error_label : entry.label;
    format_text(shown.label, sizeof shown.label, "%s", label.screen);
    format_text(shown.line_label, sizeof shown.line_label, "%s", label.line);
    format_text(shown.value, sizeof shown.value, "%s", value);
}

// The rows that show one field of the snapshot each, whatever the error.
struct field_row {
    status_row row;
    snapshot_field field;
};

// Contact, target and progress are absent because build_status_view sets them itself. A new
// status_row needs an entry here or its own set_row call, else its label and value stay empty.
constexpr field_row field_rows[] = {
    {status_row::state, snapshot_field::state},
    {status_row::in_stage, snapshot_field::in_stage},
    {status_row::activity, snapshot_field::activity},
    {status_row::node, snapshot_field::node_name},
    {status_row::serial, snapshot_field::serial},
    {status_row::interface, snapshot_field::interface},
    {status_row::link, snapshot_field::link_state},
    {status_row::method, snapshot_field::method},
    {status_row::address, snapshot_field::address},
    {status_row::mac, snapshot_field::mac_address},
    {status_row::server, snapshot_field::server},
    {status_row::action, snapshot_field::action_label},
};

// The node as Vorn names it, else as the host names itself, with its serial when one is
// reported.
void format_title(const status_snapshot &snapshot, char (&title)[192])
{
    // The host name is not tested for being known: shown_text puts a placeholder in its place, so
    // the title still has text.
    const char *name = shown_text(snapshot, snapshot.node_name.known ? snapshot_field::node_name
                                                                      : snapshot_field::host_name);
    if (snapshot.serial.known)
        format_text(title, sizeof title, "%s | %s", name, snapshot.serial.text);
    else
        format_text(title, sizeof title, "%s", name);
}

// A failed registration says why beside the contact state.
void format_contact(const status_snapshot &snapshot, char (&line)[161])
{
    const char *contact = shown_text(snapshot, snapshot_field::contact);
    if (snapshot.contact == vorn_contact::failed && snapshot.registration_stage.valid)
        format_text(line, sizeof line, "%s: %s", contact, shown_text(snapshot, snapshot_field::registration_detail));
    else
        format_text(line, sizeof line, "%s", contact);
}

bool same_row(const status_view_row &a, const status_view_row &b)
{
    // The label counts too: when an error appears, "Target" becomes "Error", a change even if the
    // value were equal.
    return strcmp(a.label, b.label) == 0 && strcmp(a.value, b.value) == 0;
}

}  // namespace

void build_status_view(const status_snapshot &snapshot, status_view *view)
{
    memset(view, 0, sizeof *view);
    format_title(snapshot, view->title);

    bool has_error = snapshot.error.known;
    for (const field_row &entry : field_rows)
        set_row(*view, entry.row, has_error, shown_text(snapshot, entry.field));
    char contact_line[161];
    format_contact(snapshot, contact_line);
    set_row(*view, status_row::contact, has_error, contact_line);
    // With an error, its two rows say what failed and what to do instead of target and progress.
    set_row(*view, status_row::target, has_error,
            shown_text(snapshot, has_error ? snapshot_field::error : snapshot_field::target));
    set_row(*view, status_row::progress, has_error,
            shown_text(snapshot, has_error ? snapshot_field::recovery : snapshot_field::progress));

    view->severity = static_cast<int32_t>(severity_of(snapshot.state));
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

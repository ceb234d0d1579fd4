// The one-screen summary both interfaces show, derived from a snapshot, and the test
// that tells whether a new summary differs from the one on screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "status_snapshot.h"

// The fifteen summary rows, in the order of status_view::rows.
enum class status_row {
    state,
    in_stage,
    activity,
    node,
    serial,
    interface,
    link,
    method,
    address,
    mac,
    server,
    contact,
    action,
    target,    // "Error" when the snapshot carries an error
    progress,  // "Recovery" when the snapshot carries an error
};
inline constexpr int status_view_row_count = 15;

constexpr int row_index(status_row row)
{
    return static_cast<int>(row);
}

// "In stage" changes every second and takes no part in the change test.
inline constexpr int status_view_in_stage_row = row_index(status_row::in_stage);

// Where a row sits inside the status window (columns and rows from 0).
struct status_screen_cell {
    int32_t label_column;
    int32_t value_column;
    int32_t screen_row;
    int32_t width;  // of the value field; never wider than 54
};

// A row's label in each interface: the screen's, and line mode's (lower case but for
// the abbreviation MAC).
struct status_row_label {
    const char *screen;
    const char *line;
};

// One row as both interfaces show it.
struct status_row_entry {
    status_row row;
    status_row_label label;
    status_row_label error_label;  // the label instead when the snapshot carries an error
    // Line mode: 0 for the two rows of the heading line, else the order of the row's line.
    int32_t line_position;
    status_screen_cell cell;
};

inline constexpr status_row_entry status_row_table[status_view_row_count] = {
    {status_row::state, {"State", "state"}, {"State", "state"}, 0, {2, 15, 0, 23}},
    {status_row::in_stage, {"In stage", "in stage"}, {"In stage", "in stage"}, 0, {40, 53, 0, 15}},
    {status_row::activity, {"Activity", "activity"}, {"Activity", "activity"}, 1, {2, 15, 1, 54}},
    {status_row::node, {"Node", "node"}, {"Node", "node"}, 2, {2, 15, 3, 54}},
    {status_row::serial, {"Serial", "serial"}, {"Serial", "serial"}, 3, {2, 15, 4, 54}},
    {status_row::interface, {"Interface", "interface"}, {"Interface", "interface"}, 4, {2, 15, 6, 23}},
    {status_row::link, {"Link", "link"}, {"Link", "link"}, 5, {40, 53, 6, 15}},
    {status_row::method, {"Method", "method"}, {"Method", "method"}, 6, {2, 15, 7, 54}},
    {status_row::address, {"Address", "address"}, {"Address", "address"}, 7, {2, 15, 8, 54}},
    {status_row::mac, {"MAC", "MAC"}, {"MAC", "MAC"}, 8, {2, 15, 9, 54}},
    {status_row::server, {"Vorn server", "vorn server"}, {"Vorn server", "vorn server"}, 9, {2, 15, 11, 54}},
    {status_row::contact, {"Vorn contact", "vorn contact"}, {"Vorn contact", "vorn contact"}, 10, {2, 15, 12, 54}},
    {status_row::action, {"Action", "action"}, {"Action", "action"}, 11, {2, 15, 14, 54}},
    {status_row::target, {"Target", "target"}, {"Error", "error"}, 12, {2, 15, 15, 54}},
    {status_row::progress, {"Progress", "progress"}, {"Recovery", "recovery"}, 13, {2, 15, 16, 54}},
};

constexpr const status_row_entry &row_entry(status_row row)
{
    return status_row_table[row_index(row)];
}

// The rows that line mode prints one per line, in their order.
constexpr std::array<status_row, status_view_row_count - 2> line_mode_rows()
{
    std::array<status_row, status_view_row_count - 2> rows{};
    for (const status_row_entry &entry : status_row_table) {
        if (entry.line_position > 0)
            rows[static_cast<size_t>(entry.line_position - 1)] = entry.row;
    }
    return rows;
}

// The window cells of the rows, in row order.
constexpr std::array<status_screen_cell, status_view_row_count> screen_cells()
{
    std::array<status_screen_cell, status_view_row_count> cells{};
    for (const status_row_entry &entry : status_row_table)
        cells[static_cast<size_t>(row_index(entry.row))] = entry.cell;
    return cells;
}

struct status_view_row {
    char label[24];
    char line_label[24];  // the label as line mode prints it
    char value[161];
};

// How grave the shown state is: the State value's colour. status_view::severity holds the
// number, which callers compare with these.
enum class view_severity : int32_t {
    normal = 0,
    degraded = 1,  // DEGRADED
    failed = 2,    // FAILED
};

constexpr view_severity severity_of(stage_state state)
{
    return state == stage_state::failed     ? view_severity::failed
           : state == stage_state::degraded ? view_severity::degraded
                                            : view_severity::normal;
}

struct status_view {
    char title[192];
    status_view_row rows[status_view_row_count];
    int32_t severity;  // a view_severity: 2 FAILED, 1 DEGRADED, else 0
};

constexpr const status_view_row &view_row(const status_view &view, status_row row)
{
    return view.rows[row_index(row)];
}

void build_status_view(const status_snapshot &snapshot, status_view *view);

// 1 when severity, title or any row but "In stage" differs, else 0.
int status_view_changed(const status_view &previous, const status_view &current);

// build_status_view, status_view_changed and format_diagnostics over snapshots filled
// from the input the way a collection pass fills them: every view text is sound, the
// report fits the status screen's buffer, and a cut report says how long it really was.
#include <cstdio>
#include <string_view>

#include "diagnostics.h"
#include "fuzz_input.h"
#include "status_view.h"
#include "text_rules.h"

namespace {

template <size_t N>
void fill_printable(fuzz_input &input, char (&field)[N])
{
    copy_printable(field, N, input.text(N + 40).c_str());
}

// Either one of the placeholder texts the view treats specially, or fuzz text.
template <size_t N>
void fill_printable_or(fuzz_input &input, char (&field)[N], const char *placeholder)
{
    if (input.byte() & 1)
        format_text(field, N, "%s", placeholder);
    else
        fill_printable(input, field);
}

// The two inventory name lists hold directory entry names as the directory gives them.
template <size_t N>
void fill_names(fuzz_input &input, char (&field)[N])
{
    std::string names = input.text(N - 1);
    names.copy(field, N - 1);
    field[names.size()] = '\0';
}

void fill_snapshot(fuzz_input &input, status_snapshot &s)
{
    const std::string_view states[] = {"FAILED", "DEGRADED", "READY", ""};
    uint8_t choice = input.byte();
    if (choice % 5 < 4)
        format_text(s.state, sizeof s.state, "%s", states[choice % 5].data());
    else
        fill_printable(input, s.state);
    fill_printable(input, s.activity);
    fill_printable(input, s.in_stage);
    fill_printable(input, s.progress);
    fill_printable(input, s.error);
    fill_printable(input, s.recovery);
    fill_printable(input, s.network_state);
    fill_printable(input, s.network_detail);
    fill_printable(input, s.extensions_state);
    fill_printable(input, s.extensions_detail);
    fill_printable(input, s.registration_state);
    fill_printable_or(input, s.registration_detail, "No status record");
    fill_printable(input, s.action_state);
    fill_printable(input, s.action_detail);
    fill_printable_or(input, s.node_name, "unassigned");
    fill_printable(input, s.host_name);
    fill_printable_or(input, s.serial, "not reported");
    fill_printable(input, s.uuid);
    fill_printable(input, s.release);
    fill_printable(input, s.architecture);
    fill_printable(input, s.kernel);
    fill_printable(input, s.firmware);
    fill_printable(input, s.boot_loader);
    fill_printable(input, s.interface);
    fill_printable(input, s.link_state);
    fill_printable(input, s.method);
    fill_printable(input, s.address);
    fill_printable(input, s.mac_address);
    fill_printable(input, s.gateway);
    fill_printable(input, s.dns_servers);
    fill_printable(input, s.server);
    fill_printable_or(input, s.contact, "Failed");
    fill_printable(input, s.action_name);
    fill_printable(input, s.action_label);
    fill_printable(input, s.target);
    s.extension_count = static_cast<uint32_t>(input.number()) << 16 | input.number();
    s.provider_count = static_cast<uint32_t>(input.number()) << 16 | input.number();
    fill_names(input, s.extension_names);
    fill_names(input, s.provider_names);
    // Which facts are missing: any combination, whatever the fields hold.
    s.known_facts = static_cast<uint32_t>(input.number()) << 16 | input.number();
}

template <size_t N>
bool sound(const char (&field)[N])
{
    return stored_text_is_sound(field, N);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input input(data, size);
    static status_snapshot snapshot;
    snapshot = status_snapshot{};
    fill_snapshot(input, snapshot);
    size_t capacity = input.number() % 4200;

    status_view view;
    build_status_view(snapshot, &view);
    FUZZ_CHECK(sound(view.title));
    for (const status_view_row &row : view.rows)
        FUZZ_CHECK(sound(row.label) && sound(row.value) && row.label[0]);
    std::string_view state(snapshot.state);
    FUZZ_CHECK(view.severity == (state == "FAILED" ? 2 : state == "DEGRADED" ? 1 : 0));
    FUZZ_CHECK(status_view_changed(view, view) == 0);
    status_view other = view;
    other.rows[status_view_in_stage_row].value[0] ^= 1;
    FUZZ_CHECK(status_view_changed(view, other) == 0);
    other = view;
    other.severity = view.severity + 1;
    FUZZ_CHECK(status_view_changed(view, other) == 1);

    // The status screen's buffer always holds the whole report.
    static char whole[4096];
    int length = format_diagnostics(snapshot, whole, sizeof whole);
    FUZZ_CHECK(length >= 0 && length <= 3446);
    FUZZ_CHECK(static_cast<size_t>(length) == strlen(whole));

    exact_buffer cut(capacity);
    int cut_length = format_diagnostics(snapshot, cut.bytes.get(), capacity);
    FUZZ_CHECK(cut_length == length);
    if (capacity == 0) {
        FUZZ_CHECK(cut.untouched());
    } else {
        size_t kept = std::min(static_cast<size_t>(length), capacity - 1);
        FUZZ_CHECK(strlen(cut.bytes.get()) == kept);
        FUZZ_CHECK(memcmp(cut.bytes.get(), whole, kept) == 0);
    }
    return 0;
}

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

// A fact known or not, whatever its text holds (an unknown one is empty after a pass, but
// the renderers must not rely on it).
template <size_t N>
void fill_fact(fuzz_input &input, fact<N> &field)
{
    field.known = input.byte() & 1;
    fill_printable(input, field.text);
}

// The two inventory name lists hold directory entry names as the directory gives them.
template <size_t N>
void fill_names(fuzz_input &input, fact<N> &field)
{
    field.known = input.byte() & 1;
    std::string names = input.text(N - 1);
    names.copy(field.text, N - 1);
    field.text[names.size()] = '\0';
}

template <typename E>
E fill_enum(fuzz_input &input, int count)
{
    return static_cast<E>(input.byte() % count);
}

void fill_stage(fuzz_input &input, stage_digest &stage)
{
    stage.valid = input.byte() & 1;
    stage.state = fill_enum<stage_state>(input, stage_state_count);
    fill_fact(input, stage.detail);
    fill_fact(input, stage.code);
    fill_fact(input, stage.recovery);
}

void fill_snapshot(fuzz_input &input, status_snapshot &s)
{
    s.state = fill_enum<stage_state>(input, stage_state_count);
    fill_fact(input, s.activity);
    fill_printable(input, s.in_stage);
    fill_fact(input, s.progress);
    fill_fact(input, s.error);
    fill_fact(input, s.recovery);
    fill_stage(input, s.network_stage);
    fill_stage(input, s.extensions_stage);
    fill_stage(input, s.registration_stage);
    fill_stage(input, s.action_stage);
    fill_fact(input, s.node_name);
    fill_fact(input, s.host_name);
    fill_fact(input, s.serial);
    fill_fact(input, s.uuid);
    fill_printable(input, s.release);
    fill_fact(input, s.architecture);
    fill_fact(input, s.kernel);
    fill_fact(input, s.firmware);
    fill_fact(input, s.boot_loader);
    fill_fact(input, s.interface);
    fill_fact(input, s.link_state);
    s.link_looked_up = input.byte() & 1;
    fill_printable(input, s.method);
    fill_fact(input, s.address);
    fill_fact(input, s.mac_address);
    fill_fact(input, s.gateway);
    fill_fact(input, s.dns_servers);
    fill_fact(input, s.server);
    s.contact = fill_enum<vorn_contact>(input, 6);
    fill_fact(input, s.action_name);
    fill_fact(input, s.action_label);
    fill_fact(input, s.target);
    s.extension_count = static_cast<uint32_t>(input.number()) << 16 | input.number();
    s.provider_count = static_cast<uint32_t>(input.number()) << 16 | input.number();
    fill_names(input, s.extension_names);
    fill_names(input, s.provider_names);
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
    size_t capacity = input.number() % (diagnostics_report_capacity + 100);

    status_view view;
    build_status_view(snapshot, &view);
    FUZZ_CHECK(sound(view.title));
    for (const status_view_row &row : view.rows)
        FUZZ_CHECK(sound(row.label) && sound(row.value) && row.label[0]);
    FUZZ_CHECK(view.severity == (snapshot.state == stage_state::failed     ? 2
                                 : snapshot.state == stage_state::degraded ? 1
                                                                           : 0));
    FUZZ_CHECK(status_view_changed(view, view) == 0);
    status_view other = view;
    other.rows[status_view_in_stage_row].value[0] ^= 1;
    FUZZ_CHECK(status_view_changed(view, other) == 0);
    other = view;
    other.severity = view.severity + 1;
    FUZZ_CHECK(status_view_changed(view, other) == 1);

    // The report's own buffer always holds the whole report.
    static char whole[diagnostics_report_capacity];
    int length = format_diagnostics(snapshot, whole, sizeof whole);
    FUZZ_CHECK(length >= 0 && static_cast<size_t>(length) < sizeof whole);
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

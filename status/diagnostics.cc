#include "diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "shown_text.h"

namespace {

// One line of the report: "  <label>: <value>" under its section. The value is a field as
// the console shows it, or, where count is set, that counter in decimal. A line marked
// when_given stands only when its stage's record gave the text (a code or a recovery).
struct report_line {
    const char *section;
    const char *label;
    snapshot_field field;
    uint32_t status_snapshot::*count = nullptr;
    bool when_given = false;
};

constexpr report_line report_lines[] = {
    {"Identity", "Node", snapshot_field::node_name},
    {"Identity", "Local hostname", snapshot_field::host_name},
    {"Identity", "Serial", snapshot_field::serial},
    {"Identity", "UUID", snapshot_field::uuid},
    {"System", "Release", snapshot_field::release},
    {"System", "Architecture", snapshot_field::architecture},
    {"System", "Kernel", snapshot_field::kernel},
    {"System", "Firmware", snapshot_field::firmware},
    {"System", "Boot loader", snapshot_field::boot_loader},
    {"Management network", "State", snapshot_field::network_state},
    {"Management network", "Detail", snapshot_field::network_detail},
    {"Management network", "Error code", snapshot_field::network_code, nullptr, true},
    {"Management network", "Recovery", snapshot_field::network_recovery, nullptr, true},
    {"Management network", "Interface", snapshot_field::interface},
    {"Management network", "Link", snapshot_field::link_state},
    {"Management network", "Method", snapshot_field::method},
    {"Management network", "Address", snapshot_field::address},
    {"Management network", "MAC", snapshot_field::mac_address},
    {"Management network", "Gateway", snapshot_field::gateway},
    {"Management network", "DNS", snapshot_field::dns_servers},
    {"Vorn", "State", snapshot_field::registration_state},
    {"Vorn", "Detail", snapshot_field::registration_detail},
    {"Vorn", "Error code", snapshot_field::registration_code, nullptr, true},
    {"Vorn", "Recovery", snapshot_field::registration_recovery, nullptr, true},
    {"Vorn", "Server", snapshot_field::server},
    {"Action", "Name", snapshot_field::action_label},
    {"Action", "Code", snapshot_field::action_name},
    {"Action", "State", snapshot_field::action_state},
    {"Action", "Detail", snapshot_field::action_detail},
    {"Action", "Error code", snapshot_field::action_code, nullptr, true},
    {"Action", "Recovery", snapshot_field::action_recovery, nullptr, true},
    {"Action", "Target", snapshot_field::target},
    {"Runtime", "Extension state", snapshot_field::extensions_state},
    {"Runtime", "Extension detail", snapshot_field::extensions_detail},
    {"Runtime", "Extension error code", snapshot_field::extensions_code, nullptr, true},
    {"Runtime", "Extension recovery", snapshot_field::extensions_recovery, nullptr, true},
    {"Runtime", "Extensions", {}, &status_snapshot::extension_count},
    {"Runtime", "Extension names", snapshot_field::extension_names},
    {"Runtime", "Providers", {}, &status_snapshot::provider_count},
    {"Runtime", "Provider names", snapshot_field::provider_names},
};

// Appends to a caller's buffer the way snprintf fills one: what fits of the text up to
// capacity - 1 bytes, always NUL-terminated (nothing at all with capacity 0), while
// counting the length of the whole text.
class report_writer {
public:
    report_writer(char *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity)
    {
        if (capacity_ != 0)
            buffer_[0] = '\0';
    }

    void append(std::string_view text)
    {
        if (capacity_ != 0 && length_ < capacity_ - 1) {
            size_t take = std::min(text.size(), capacity_ - 1 - length_);
            memcpy(buffer_ + length_, text.data(), take);
            buffer_[length_ + take] = '\0';
        }
        length_ += text.size();
    }

    size_t length() const { return length_; }

private:
    char *buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

}  // namespace

int format_diagnostics(const status_snapshot &snapshot, char *buffer, size_t capacity)
{
    report_writer report(buffer, capacity);
    const char *section = nullptr;
    for (const report_line &line : report_lines) {
        const char *text = line.count ? nullptr : shown_text(snapshot, line.field);
        if (line.when_given && !*text)
            continue;
        // Lines end with a line feed except the last; each section is set off by a blank line.
        if (section)
            report.append("\n");
        if (!section || std::string_view(section) != line.section) {
            if (section)
                report.append("\n");
            section = line.section;
            report.append(section);
            report.append("\n\n");
        }
        report.append("  ");
        report.append(line.label);
        report.append(": ");
        if (line.count) {
            char number[16];
            snprintf(number, sizeof number, "%u", snapshot.*line.count);
            report.append(number);
        } else {
            report.append(text);
        }
    }
    return static_cast<int>(report.length());
}

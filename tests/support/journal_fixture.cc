#include "journal_fixture.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "tmux_session.h"

journal_test_entry service_entry(uint64_t realtime_seconds, const std::string &unit, const std::string &identifier,
                                 const std::string &message)
{
    journal_test_entry entry;
    entry.realtime_seconds = realtime_seconds;
    if (!unit.empty())
        entry.fields.emplace_back("_SYSTEMD_UNIT", unit);
    if (!identifier.empty())
        entry.fields.emplace_back("SYSLOG_IDENTIFIER", identifier);
    entry.fields.emplace_back("MESSAGE", message);
    return entry;
}

journal_test_entry ondrela_entry(uint64_t realtime_seconds, const std::string &identifier, const std::string &message)
{
    return service_entry(realtime_seconds, identifier + ".service", identifier, message);
}

namespace {

bool needs_binary_form(const std::string &value)
{
    for (unsigned char byte : value) {
        if (byte < 0x20 || byte >= 0x7f)
            return true;
    }
    return false;
}

void append_field(std::string &stream, const std::string &name, const std::string &value)
{
    if (!needs_binary_form(value)) {
        stream += name + "=" + value + "\n";
        return;
    }
    stream += name + "\n";
    uint64_t length = value.size();
    for (int i = 0; i < 8; ++i)
        stream += static_cast<char>((length >> (8 * i)) & 0xff);
    stream += value + "\n";
}

}  // namespace

std::string journal_export(const std::vector<journal_test_entry> &entries)
{
    std::string stream;
    static uint64_t monotonic = 1000000;
    for (const journal_test_entry &entry : entries) {
        stream += "__REALTIME_TIMESTAMP=" + std::to_string(entry.realtime_seconds * 1000000) + "\n";
        stream += "__MONOTONIC_TIMESTAMP=" + std::to_string(monotonic++) + "\n";
        stream += "_BOOT_ID=0123456789abcdef0123456789abcdef\n";
        for (const auto &[name, value] : entry.fields)
            append_field(stream, name, value);
        stream += "\n";
    }
    return stream;
}

bool append_journal(const std::string &journal_file, const std::vector<journal_test_entry> &entries)
{
    std::string export_file = journal_file + ".export";
    {
        std::ofstream out(export_file, std::ios::binary | std::ios::trunc);
        out << journal_export(entries);
    }
    std::string ignored;
    int status = run_program({JOURNAL_REMOTE, "--split-mode=none", "--output=" + journal_file, export_file}, &ignored);
    unlink(export_file.c_str());
    return status == 0;
}

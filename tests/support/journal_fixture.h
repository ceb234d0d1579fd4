// Real journal files for the viewer's tests: entries written in the journal's export
// format and turned into a journal file by systemd-journal-remote (appending when the
// file exists, so entries can arrive while the viewer runs).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct journal_test_entry {
    uint64_t realtime_seconds = 1700000000;  // 2023-11-14 22:13:20 UTC
    std::vector<std::pair<std::string, std::string>> fields;
};

// An entry as an Ondrela service writes it; empty unit or identifier leaves that field out.
journal_test_entry service_entry(uint64_t realtime_seconds, const std::string &unit, const std::string &identifier,
                                 const std::string &message);

// An entry of the Ondrela service of that identifier, from its unit <identifier>.service
// as the journal records the unit of every sender that runs in one.
journal_test_entry ondrela_entry(uint64_t realtime_seconds, const std::string &identifier, const std::string &message);

// The export stream of entries; values with bytes outside printable ASCII use the
// binary field form, so they reach the journal byte for byte. Their monotonic time goes on
// from the last stream's, as a boot's does, so no two entries of one test share their
// timestamps.
std::string journal_export(const std::vector<journal_test_entry> &entries);

// Appends entries to journal_file (created when missing); true on success.
bool append_journal(const std::string &journal_file, const std::vector<journal_test_entry> &entries);

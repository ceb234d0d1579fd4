// Journals for the benchmarks of the journal view: files of a given number of entries,
// every fourth from an Ondrela service and the others the noise of a node, and a hostile
// one, written once by the journal's own remote writer and cached in the build tree.
#pragma once

#include <string>

// The directory holding a complete journal of entries; built on the first call, when the
// writer could not make it the directory holds what it wrote (the caller's open fails).
std::string ensure_journal(long entries);

// The directory of a journal whose newest 2048 entries each carry about 60 KB of control
// bytes in their unit, identifier and UNIT fields, claiming to be systemd's (_PID 1,
// _UID 0) so that a reader has to look at all three; none of them is an Ondrela entry.
std::string ensure_hostile_journal();

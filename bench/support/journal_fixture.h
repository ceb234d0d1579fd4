// Journals for the benchmarks of the journal view: files of a given number of entries,
// every fourth from an Ondrela service and the others the noise of a node, written once
// by the journal's own remote writer and cached in the build tree.
#pragma once

#include <string>

// The directory holding a complete journal of entries; built on the first call, when the
// writer could not make it the directory holds what it wrote (the caller's open fails).
std::string ensure_journal(long entries);

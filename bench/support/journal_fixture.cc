#include "journal_fixture.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int files_per_journal = 8;
constexpr uint64_t first_microsecond = 1700000000000000ULL;

void write_part(const std::string &file, long first, long count)
{
    std::string command = std::string(JOURNAL_REMOTE) + " --split-mode=none --output=" + file + " - 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe)
        return;
    static const char *const noise[] = {"kernel", "chronyd", "systemd-udevd"};
    for (long i = first; i < first + count; ++i) {
        bool ours = i % 4 == 0;
        const char *identifier = ours ? "vorn-ondrela-provision" : noise[i % 3];
        fprintf(pipe,
                "__REALTIME_TIMESTAMP=%llu\n__MONOTONIC_TIMESTAMP=%ld\n_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                "_SYSTEMD_UNIT=%s.service\nSYSLOG_IDENTIFIER=%s\nPRIORITY=6\n"
                "MESSAGE=entry %ld: writing block group %ld of the target image, %ld%% done, "
                "checksums verified for every extent so far%s\n\n",
                static_cast<unsigned long long>(first_microsecond + static_cast<uint64_t>(i) * 1000), i + 1,
                identifier, identifier, i, i % 977, i % 100,
                i % 3 == 0 ? " and the next batch of extents is queued behind the current one" : "");
    }
    pclose(pipe);
}

// A counted field of the export format, for values that are not one line of text.
void write_binary_field(FILE *stream, const char *name, const std::string &value)
{
    fprintf(stream, "%s\n", name);
    uint64_t length = value.size();
    for (int i = 0; i < 8; ++i)
        fputc(static_cast<int>((length >> (8 * i)) & 0xff), stream);
    fwrite(value.data(), 1, value.size(), stream);
    fputc('\n', stream);
}

// About 60 KB of bytes that the printable rule drops, different for every entry, so that
// the journal keeps each as a field of its own.
std::string control_bytes(long entry, char field_mark)
{
    std::string dropped = {field_mark, static_cast<char>(0x80 + (entry >> 7 & 0x7f)),
                           static_cast<char>(0x80 + (entry & 0x7f))};
    for (int byte = 0x01; byte < 0x100; ++byte) {
        if (byte < '\t' || (byte > '\r' && byte < 0x20) || byte >= 0x7f)
            dropped += static_cast<char>(byte);
    }
    std::string value;
    while (value.size() < 60000)
        value += dropped;
    return value;
}

void write_hostile_part(const std::string &file, long count)
{
    std::string command = std::string(JOURNAL_REMOTE) + " --split-mode=none --output=" + file + " - 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe)
        return;
    for (long i = 0; i < count; ++i) {
        fprintf(pipe,
                "__REALTIME_TIMESTAMP=%llu\n__MONOTONIC_TIMESTAMP=%ld\n_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                "_PID=1\n_UID=0\nPRIORITY=6\nMESSAGE=hostile entry %ld\n",
                static_cast<unsigned long long>(first_microsecond + static_cast<uint64_t>(i) * 1000), i + 1, i);
        write_binary_field(pipe, "_SYSTEMD_UNIT", control_bytes(i, '\x01'));
        write_binary_field(pipe, "SYSLOG_IDENTIFIER", control_bytes(i, '\x02'));
        write_binary_field(pipe, "UNIT", control_bytes(i, '\x03'));
        fputc('\n', pipe);
    }
    pclose(pipe);
}

}  // namespace

std::string ensure_hostile_journal()
{
    std::string directory = std::string(JOURNAL_CACHE_DIR) + "/hostile";
    if (fs::exists(directory + "/complete"))
        return directory;
    fs::remove_all(directory);
    fs::create_directories(directory);
    fprintf(stderr, "building a hostile journal in %s\n", directory.c_str());
    write_hostile_part(directory + "/system.journal", 2048);
    std::ofstream(directory + "/complete") << "ok\n";
    return directory;
}

std::string ensure_journal(long entries)
{
    std::string directory = std::string(JOURNAL_CACHE_DIR) + "/" + std::to_string(entries);
    if (fs::exists(directory + "/complete"))
        return directory;
    fs::remove_all(directory);
    fs::create_directories(directory);
    fprintf(stderr, "building a journal of %ld entries in %s\n", entries, directory.c_str());
    // Several files written in parallel: the journal view reads them interleaved, as it
    // reads a node's rotated files.
    std::vector<std::thread> writers;
    long per_file = entries / files_per_journal;
    for (int part = 0; part < files_per_journal; ++part) {
        std::string file = directory + "/system@part" + std::to_string(part) + ".journal";
        writers.emplace_back(write_part, file, part * per_file, per_file);
    }
    for (std::thread &writer : writers)
        writer.join();
    std::ofstream(directory + "/complete") << "ok\n";
    return directory;
}

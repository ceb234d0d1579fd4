// The file lookups over a file written from the input: read_env_value, read_colon_value,
// read_env_unsigned and read_line_into store sound text or leave the destination alone.
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

#include "file_lookup.h"
#include "fuzz_input.h"

namespace {

// The input's file, in memory: a path to it that the lookups open like any other.
struct memory_file {
    // The test body holds one of these as a static, so a single descriptor and path serve every
    // input and hold() must replace the content each time.
    memory_file() : fd(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        // Opening this path gives a fresh file description with its own offset, so each lookup
        // starts at byte 0.
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    void hold(const std::string &content) const
    {
        // Emptying first matters because a shorter input would otherwise keep the tail of a longer
        // one before it.
        FUZZ_CHECK(ftruncate(fd, 0) == 0);
        FUZZ_CHECK(pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()));
    }
    int fd;
    char path[64];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const memory_file file;
    fuzz_input input(data, size);
    // Sizes run from 0 to 199, so the zero-size destination is exercised as well.
    size_t destination_size = input.byte() % 200;
    std::string key = input.text(520);
    std::string content = input.rest();
    file.hold(content);

    exact_buffer env_value(destination_size);
    bool found = read_env_value(file.path, key.c_str(), env_value.bytes.get(), destination_size);
    if (!found || destination_size == 0)
        FUZZ_CHECK(env_value.untouched());
    else
        FUZZ_CHECK(stored_text_is_sound(env_value.bytes.get(), destination_size));
    if (key.empty() || key.size() >= 511)
        FUZZ_CHECK(!found);
    if (found)
        FUZZ_CHECK(content.find(key + "=") != std::string::npos);

    exact_buffer colon_value(destination_size);
    // Unlike the checks on the other two text lookups, this one has no exemption for size 0: a
    // reported success always goes to the soundness check.
    found = read_colon_value(file.path, key.c_str(), colon_value.bytes.get(), destination_size);
    if (!found)
        FUZZ_CHECK(colon_value.untouched());
    else
        FUZZ_CHECK(stored_text_is_sound(colon_value.bytes.get(), destination_size));
    if (found)
        FUZZ_CHECK(content.find(key + ":") != std::string::npos);

    uint64_t number = 0;
    if (read_env_unsigned(file.path, key.c_str(), &number)) {
        // A uint64_t has at most 20 decimal digits, so 32 bytes hold any plain number whole and
        // the second parse must consume all of it.
        char text[32];
        FUZZ_CHECK(read_env_value(file.path, key.c_str(), text, sizeof text));
        char *end = nullptr;
        FUZZ_CHECK(strtoull(text, &end, 10) == number && end != text && *end == '\0');
    }

    exact_buffer first_line(destination_size);
    if (!read_line_into(file.path, first_line.bytes.get(), destination_size) || destination_size == 0)
        FUZZ_CHECK(first_line.untouched());
    else
        FUZZ_CHECK(stored_text_is_sound(first_line.bytes.get(), destination_size));
    return 0;
}

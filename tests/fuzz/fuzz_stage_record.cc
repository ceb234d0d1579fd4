// load_stage_record over a stage file written from the input: an invalid record is all
// zero, a valid one holds one of the states, sound texts and numbers only under their flags.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "fuzz_input.h"
#include "stage_record.h"

namespace {

template <size_t N>
bool sound(const char (&field)[N])
{
    return stored_text_is_sound(field, N);
}

bool all_zero(const stage_record &record)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

// A status directory of its own, created once per fuzzing process.
const char *status_directory()
{
    static std::string directory = [] {
        const char *scratch = getenv("TMPDIR");
        std::string pattern = std::string(scratch && scratch[0] ? scratch : "/tmp") + "/ondrela-status-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()));
        return pattern;
    }();
    return directory.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = std::string(status_directory()) + "/network.env";
    FILE *file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file);
    fwrite(data, 1, size, file);
    fclose(file);

    stage_record record = load_stage_record(input_directory(status_directory()), "network");
    if (!record.valid) {
        FUZZ_CHECK(all_zero(record));
        return 0;
    }
    FUZZ_CHECK(static_cast<size_t>(record.state) < stage_state_count);
    FUZZ_CHECK(sound(record.detail) && sound(record.code) && sound(record.recovery));
    FUZZ_CHECK(sound(record.node_name) && sound(record.action) && sound(record.target));
    FUZZ_CHECK(record.has_attempt || record.attempt == 0);
    FUZZ_CHECK(record.has_attempt_limit || record.attempt_limit == 0);
    FUZZ_CHECK(record.has_next_retry || record.next_retry_seconds == 0);
    FUZZ_CHECK(record.has_progress ? record.progress_percent <= 100 : record.progress_percent == 0);
    return 0;
}

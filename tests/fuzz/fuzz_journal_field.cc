// clean_journal_value, the cleaning of a counted journal field value: whatever the bytes
// (NUL included) and the size, the destination holds a NUL within its size, printable
// bytes only, and exactly what the printable rule keeps of the value.
// fuzz-sources: journal/journal_page.cc journal/journal_library.cc
#include <cstdio>
#include <string_view>

#include "../../journal/journal_page.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The viewer passes 128 and 256; any size from 1 up is fair.
    size_t destination_size = 1 + ((data[0] << 8 | data[1]) % 400);
    // The rest, NUL bytes and all, is the value as the journal counts it.
    std::string_view value(reinterpret_cast<const char *>(data + 2), size - 2);

    exact_buffer destination(destination_size);
    clean_journal_value(value, destination.bytes.get(), destination_size);
    FUZZ_CHECK(stored_text_is_sound(destination.bytes.get(), destination_size));
    FUZZ_CHECK(destination.bytes.get() == printable_reference(value, destination_size - 1));
    return 0;
}

// copy_printable and format_text: whatever the source and size, the destination holds a
// NUL within its size, only printable bytes, and exactly what the printable rule keeps.
#include <cstdio>

#include "fuzz_input.h"
#include "text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input input(data, size);
    size_t destination_size = input.number() % 1100;
    std::string source = input.rest();

    exact_buffer copied(destination_size);
    copy_printable(copied.bytes.get(), destination_size, source.c_str());
    if (destination_size == 0) {
        FUZZ_CHECK(copied.untouched());
    } else {
        FUZZ_CHECK(stored_text_is_sound(copied.bytes.get(), destination_size));
        FUZZ_CHECK(copied.bytes.get() == printable_reference(source, destination_size - 1));
    }

    exact_buffer formatted(destination_size);
    format_text(formatted.bytes.get(), destination_size, "<%s>", source.c_str());
    if (destination_size == 0) {
        FUZZ_CHECK(formatted.untouched());
    } else {
        FUZZ_CHECK(stored_text_is_sound(formatted.bytes.get(), destination_size));
        // The 384-byte staging buffer cuts first, then the printable rule applies.
        std::string staged = ("<" + source + ">").substr(0, 383);
        FUZZ_CHECK(formatted.bytes.get() == printable_reference(staged, destination_size - 1));
    }
    return 0;
}

// copy_printable and format_text: whatever the source and size, the destination holds a
// NUL within its size, only printable bytes, and exactly what the printable rule keeps.
#include <cstdio>

#include "fuzz_input.h"
#include "text_rules.h"

namespace {

// The printable rule, written out the plain way.
std::string printable_form(const std::string &source, size_t limit)
{
    std::string kept;
    for (unsigned char byte : source) {
        if (kept.size() >= limit)
            break;
        if (byte >= 0x20 && byte <= 0x7e)
            kept += static_cast<char>(byte);
        else if (byte == '\t' || byte == '\n' || byte == '\r')
            kept += ' ';
    }
    return kept;
}

}  // namespace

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
        FUZZ_CHECK(copied.bytes.get() == printable_form(source, destination_size - 1));
    }

    exact_buffer formatted(destination_size);
    format_text(formatted.bytes.get(), destination_size, "<%s>", source.c_str());
    if (destination_size == 0) {
        FUZZ_CHECK(formatted.untouched());
    } else {
        FUZZ_CHECK(stored_text_is_sound(formatted.bytes.get(), destination_size));
        // The 384-byte staging buffer cuts first, then the printable rule applies.
        std::string staged = ("<" + source + ">").substr(0, 383);
        FUZZ_CHECK(formatted.bytes.get() == printable_form(staged, destination_size - 1));
    }
    return 0;
}

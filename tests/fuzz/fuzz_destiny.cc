// split_destiny over any printable destiny text: the keyword holds no separator, the
// target never starts with one, both fit their fields, and the keyword starts the text.
#include <cstdio>
#include <string_view>

#include "fuzz_input.h"
#include "host_facts.h"
#include "text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input input(data, size);
    std::string raw = input.rest();
    // Destiny texts come through the printable rule (a first line or a kernel word).
    char destiny[192];
    copy_printable(destiny, sizeof destiny, raw.c_str());

    char action_name[64];
    char target[192];
    split_destiny(destiny, action_name, sizeof action_name, target, sizeof target);
    FUZZ_CHECK(stored_text_is_sound(action_name, sizeof action_name));
    FUZZ_CHECK(stored_text_is_sound(target, sizeof target));
    std::string_view name(action_name);
    std::string_view text(destiny);
    FUZZ_CHECK(text.starts_with(name));
    FUZZ_CHECK(name.find_first_of(" \t=") == std::string_view::npos);
    FUZZ_CHECK(target[0] != ' ' && target[0] != '\t' && target[0] != '=');
    // The target is the tail of the text, cut to its field.
    if (target[0])
        FUZZ_CHECK(text.find(target) != std::string_view::npos);
    return 0;
}

// find_cmdline_param over any command line and key: a found value is the printable form
// of the rest of the first word "key=...", and nothing is written when none matches.
#include <cstdio>

#include "cmdline.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input input(data, size);
    size_t destination_size = input.byte() % 80;
    std::string key = input.text(24);
    std::string cmdline = input.rest();

    exact_buffer value(destination_size);
    bool found = find_cmdline_param(cmdline.c_str(), key.c_str(), value.bytes.get(), destination_size);

    // The first blank-separated word that is the key, '=' and anything.
    bool expected = false;
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find(' ', start);
        if (end == std::string::npos)
            end = cmdline.size();
        std::string word = cmdline.substr(start, end - start);
        if (!word.empty() && word.size() > key.size() && word.compare(0, key.size(), key) == 0 &&
            word[key.size()] == '=') {
            expected = true;
            break;
        }
        start = end + 1;
    }
    FUZZ_CHECK(found == expected);
    if (!found || destination_size == 0)
        FUZZ_CHECK(value.untouched());
    else
        FUZZ_CHECK(stored_text_is_sound(value.bytes.get(), destination_size));
    return 0;
}

#include "cmdline.h"

#include <cstring>
#include <string_view>

#include "handles.h"
#include "text_rules.h"

bool find_cmdline_param(const char *cmdline, const char *key, char *destination, size_t size)
{
    unique_chars copy(strdup(cmdline));
    if (!copy)
        return false;
    std::string_view wanted(key);
    char *position = nullptr;
    for (char *word = strtok_r(copy.get(), " ", &position); word; word = strtok_r(nullptr, " ", &position)) {
        std::string_view text(word);
        if (text.size() > wanted.size() && has_prefix(text, wanted) && text[wanted.size()] == '=') {
            copy_printable(destination, size, word + wanted.size() + 1);
            return true;
        }
    }
    return false;
}

// How the log window lays an entry's text out in its list: lines of 68 columns, broken at
// the last blank within reach.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t journal_line_width = 68;

// Takes the next list line off rest: the whole rest when it fits 68 columns, else up to
// the last blank within reach (or a hard cut at 68), without trailing blanks. Drops the
// line and the blanks after it from rest.
std::string_view take_wrapped_line(std::string_view &rest);

// Calls emit(line) for each list line of one entry text; an empty text is one empty line.
template <typename Emit>
void for_each_wrapped_line(std::string_view text, Emit &&emit)
{
    if (text.empty()) {
        emit(std::string_view());
        return;
    }
    while (!text.empty())
        emit(take_wrapped_line(text));
}

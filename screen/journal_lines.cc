#include "journal_lines.h"

namespace {

// The first length characters of text; length never exceeds its size here, and substr's
// range check would tie the console to the C++ runtime for nothing.
std::string_view first_characters(std::string_view text, size_t length)
{
    return std::string_view(text.data(), length < text.size() ? length : text.size());
}

}  // namespace

std::string_view take_wrapped_line(std::string_view &rest)
{
    std::string_view line = rest;
    if (rest.size() > journal_line_width) {
        size_t blank = rest.find_last_of(' ', journal_line_width);
        size_t length = blank != std::string_view::npos && blank > 0 ? blank : journal_line_width;
        line = first_characters(rest, length);
    }
    rest.remove_prefix(line.size());
    size_t first_kept = rest.find_first_not_of(' ');
    rest.remove_prefix(first_kept == std::string_view::npos ? rest.size() : first_kept);
    size_t last_kept = line.find_last_not_of(' ');
    return first_characters(line, last_kept == std::string_view::npos ? 0 : last_kept + 1);
}

#include "journal_lines.h"

#include "text_rules.h"

std::string_view take_wrapped_line(std::string_view &rest)
{
    std::string_view line = rest;
    if (rest.size() > journal_line_width) {
        size_t blank = rest.find_last_of(' ', journal_line_width);
        line = keep_front(rest, blank != std::string_view::npos && blank > 0 ? blank : journal_line_width);
    }
    rest.remove_prefix(line.size());
    size_t first_kept = rest.find_first_not_of(' ');
    rest.remove_prefix(first_kept == std::string_view::npos ? rest.size() : first_kept);
    size_t last_kept = line.find_last_not_of(' ');
    return keep_front(line, last_kept == std::string_view::npos ? 0 : last_kept + 1);
}

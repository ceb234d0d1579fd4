// The texts shown where a fact is missing. They are written here and nowhere else; the
// model records which facts are missing, and only the rendering turns that into words.
#pragma once

#include <cstddef>
#include <string_view>

enum class placeholder {
    unknown,           // a source exists but could not be read
    not_reported,      // no source reports the fact
    waiting,           // the services have not published it yet
    none,              // nothing of the kind exists
    unassigned,        // Vorn has not named the node
    unavailable,       // a stage without a valid status record
    no_status_record,  // its detail
    no_detail,         // a valid stage record without DETAIL
    see_diagnostics,   // a failure without a recovery text
};

constexpr const char *placeholder_text(placeholder missing)
{
    switch (missing) {
    case placeholder::unknown:
        return "unknown";
    case placeholder::not_reported:
        return "not reported";
    case placeholder::waiting:
        return "waiting";
    case placeholder::none:
        return "none";
    case placeholder::unassigned:
        return "unassigned";
    case placeholder::unavailable:
        return "unavailable";
    case placeholder::no_status_record:
        return "No status record";
    case placeholder::no_detail:
        return "No detail";
    case placeholder::see_diagnostics:
        return "See diagnostics";
    }
    return "";
}

// text, or the placeholder's text when text is empty.
constexpr const char *or_placeholder(const char *text, placeholder missing)
{
    return text[0] ? text : placeholder_text(missing);
}

// Writes the placeholder's text into a text field.
void write_placeholder(char *field, size_t size, placeholder missing);
template <size_t N>
void write_placeholder(char (&field)[N], placeholder missing)
{
    write_placeholder(field, N, missing);
}

#include "text_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The printable rule over bytes [begin, end) into destination; keep_line_feeds leaves LF
// as it is for text that is shown as lines.
void copy_by_rule(char *destination, size_t size, const unsigned char *begin, const unsigned char *end,
                  bool keep_line_feeds)
{
    if (size == 0)
        return;
    size_t written = 0;
    for (const unsigned char *byte = begin; byte != end; ++byte) {
        if (written + 1 >= size)
            break;
        unsigned char kept = keep_line_feeds && *byte == '\n' ? '\n' : printable_form(*byte);
        if (kept)
            destination[written++] = static_cast<char>(kept);
    }
    destination[written] = '\0';
}

const unsigned char *bytes_of(const char *text)
{
    return reinterpret_cast<const unsigned char *>(text);
}

bool is_letter_or_digit(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

constexpr size_t format_stage_size = 384;

}  // namespace

void copy_printable(char *destination, size_t size, const char *source)
{
    copy_printable(destination, size, std::string_view(source));
}

void copy_printable(char *destination, size_t size, std::string_view source)
{
    copy_by_rule(destination, size, bytes_of(source.data()), bytes_of(source.data() + source.size()), false);
}

void copy_printable_lines(char *destination, size_t size, const char *source)
{
    std::string_view text(source);
    copy_by_rule(destination, size, bytes_of(text.data()), bytes_of(text.data() + text.size()), true);
}

void format_text(char *destination, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Most texts are copied with "%s": the same cut to the stage, without printf.
    if (std::string_view(format) == "%s") {
        const char *text = va_arg(arguments, const char *);
        va_end(arguments);
        copy_printable(destination, size, std::string_view(text, strnlen(text, format_stage_size - 1)));
        return;
    }
    char stage[format_stage_size];
    int length = vsnprintf(stage, sizeof stage, format, arguments);
    va_end(arguments);
    if (length < 0)
        stage[0] = '\0';
    copy_printable(destination, size, stage);
}

bool is_safe_name(const char *text)
{
    if (!text[0])
        return false;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte; ++byte) {
        if (!is_letter_or_digit(*byte) && *byte != '-' && *byte != '.' && *byte != ':' && *byte != '_')
            return false;
    }
    return true;
}

void format_duration(uint64_t seconds, char *destination, size_t size)
{
    unsigned long long days = seconds / 86400;
    unsigned hours = static_cast<unsigned>((seconds % 86400) / 3600);
    unsigned minutes = static_cast<unsigned>((seconds % 3600) / 60);
    unsigned secs = static_cast<unsigned>(seconds % 60);
    if (days == 0)
        snprintf(destination, size, "%02u:%02u:%02u", hours, minutes, secs);
    else
        snprintf(destination, size, "%llud %02u:%02u:%02u", days, hours, minutes, secs);
}

#include "text_rules.h"

#include <cstdarg>
#include <cstdio>

namespace {

// What the printable rule does with one byte: 0 drop, otherwise the byte to store.
unsigned char printable_form(unsigned char byte)
{
    if (byte >= 0x20 && byte <= 0x7e)
        return byte;
    if (byte == '\t' || byte == '\n' || byte == '\r')
        return ' ';
    return 0;
}

bool is_letter_or_digit(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

constexpr size_t format_stage_size = 384;

}  // namespace

void copy_printable(char *destination, size_t size, const char *source)
{
    if (size == 0)
        return;
    size_t written = 0;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(source); *byte; ++byte) {
        if (written + 1 >= size)
            break;
        unsigned char kept = printable_form(*byte);
        if (kept)
            destination[written++] = static_cast<char>(kept);
    }
    destination[written] = '\0';
}

void format_text(char *destination, size_t size, const char *format, ...)
{
    char stage[format_stage_size];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(stage, sizeof stage, format, arguments);
    va_end(arguments);
    if (length < 0)
        stage[0] = '\0';
    copy_printable(destination, size, stage);
}

bool is_safe_name(const char *text)
{
    // The loop below would accept empty text, so it is refused here.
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
    // 90061 seconds give 1 day and 01:01:01, shown as "1d 01:01:01"; 86399 seconds give "23:59:59"
    // with no day part.
    unsigned long long days = seconds / 86400;
    unsigned hours = static_cast<unsigned>((seconds % 86400) / 3600);
    unsigned minutes = static_cast<unsigned>((seconds % 3600) / 60);
    unsigned secs = static_cast<unsigned>(seconds % 60);
    if (days == 0)
        snprintf(destination, size, "%02u:%02u:%02u", hours, minutes, secs);
    else
        snprintf(destination, size, "%llud %02u:%02u:%02u", days, hours, minutes, secs);
}

// How outside text becomes stored text: the printable-character rule, bounded
// formatting into fixed-size fields, and the few pure text helpers built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Cutting text without the range checks of substr, compare, starts_with and ends_with:
// those throw when a position is past the end, and a build that keeps the check (an
// unoptimised one) then ties the console to the C++ runtime. These take any count and
// cannot fail.

// Text without its first count characters (nothing left when it is shorter).
constexpr std::string_view drop_front(std::string_view text, size_t count)
{
    text.remove_prefix(count < text.size() ? count : text.size());
    return text;
}

// The first count characters of text (all of it when it is shorter).
constexpr std::string_view keep_front(std::string_view text, size_t count)
{
    return std::string_view(text.data(), count < text.size() ? count : text.size());
}

constexpr bool has_prefix(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && keep_front(text, prefix.size()) == prefix;
}

constexpr bool has_suffix(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && drop_front(text, text.size() - suffix.size()) == suffix;
}

// The printable-character rule for one byte, the only definition of it: 0x20..0x7E stay,
// TAB, LF and CR become a blank, every other byte is dropped (the result 0).
constexpr unsigned char printable_form(unsigned char byte)
{
    if (byte >= 0x20 && byte <= 0x7e)
        return byte;
    if (byte == '\t' || byte == '\n' || byte == '\r')
        return ' ';
    return 0;
}

// Copies source into destination (size includes the NUL) by the printable rule, cut to
// size - 1 characters. Size 0 writes nothing. The text form ends at the source's NUL;
// the counted form takes every byte of source, a NUL among them being dropped.
void copy_printable(char *destination, size_t size, const char *source);
void copy_printable(char *destination, size_t size, std::string_view source);

// The rule for a text page that keeps its line breaks: as copy_printable, except that LF
// stays a line feed.
void copy_printable_lines(char *destination, size_t size, const char *source);

// vsnprintf into a 384-byte stage, then copy_printable into destination.
void format_text(char *destination, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// True when text is non-empty and made only of letters, digits, '-', '.', ':' and '_'.
bool is_safe_name(const char *text);

// Seconds as "HH:MM:SS", or "Nd HH:MM:SS" from one day on.
void format_duration(uint64_t seconds, char *destination, size_t size);

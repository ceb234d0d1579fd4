// How outside text becomes stored text: the printable-character rule, bounded
// formatting into fixed-size fields, and the few pure text helpers built on it.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies source into destination (size includes the NUL) keeping 0x20..0x7E, turning
// TAB, LF and CR into blanks and dropping every other byte. Size 0 writes nothing.
void copy_printable(char *destination, size_t size, const char *source);

// vsnprintf into a 384-byte stage, then copy_printable into destination.
void format_text(char *destination, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// True when text is non-empty and made only of letters, digits, '-', '.', ':' and '_'.
bool is_safe_name(const char *text);

// Seconds as "HH:MM:SS", or "Nd HH:MM:SS" from one day on.
void format_duration(uint64_t seconds, char *destination, size_t size);

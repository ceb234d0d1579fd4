/*
 * Formats a missing fact's fixed words into the caller's sized buffer.
 */
#include "placeholder.h"

#include "text_rules.h"

void write_placeholder(char *field, size_t size, placeholder missing)
{
    format_text(field, size, "%s", placeholder_text(missing));
}

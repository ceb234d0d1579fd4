// A fact that a collection pass may or may not find. Whether it was found is a state the
// model records, never a word in its text: only the summary and the report (shown_text.h)
// say in words that a fact is missing.
#pragma once

#include <cstddef>

#include "text_rules.h"

// The text is the fact's value when known, and empty when not. A known fact may still be
// empty: a source that holds an empty value was read.
template <size_t N>
struct fact {
    bool known;
    char text[N];
};

// The fact's value: text through the printable rule, cut to the field.
template <size_t N>
void set_fact(fact<N> &f, const char *text)
{
    format_text(f.text, N, "%s", text);
    f.known = true;
}

// The fact's value when text is not empty; an empty text leaves the fact unknown.
template <size_t N>
void set_fact_unless_empty(fact<N> &f, const char *text)
{
    format_text(f.text, N, "%s", text);
    f.known = f.text[0] != '\0';
}

// No value: unknown, and no text.
template <size_t N>
void clear_fact(fact<N> &f)
{
    f.text[0] = '\0';
    f.known = false;
}

// A fact whose text was read into it counts as found when the text is not empty.
template <size_t N>
void known_if_not_empty(fact<N> &f)
{
    f.known = f.text[0] != '\0';
}

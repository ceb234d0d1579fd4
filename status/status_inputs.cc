/*
 * Turns status_input_table into the locations a pass reads, taking for each input its environment
 * variable when that is non-empty and its built-in default otherwise.
 */
#include "status_inputs.h"

#include <cstdlib>

namespace {

// Rows are found by using the enum value as an index, so a misplaced row would give one input the
// location of another; checked at compile time, it stops the build.
constexpr bool table_in_enum_order()
{
    for (size_t i = 0; i < status_input_count; ++i) {
        if (static_cast<size_t>(status_input_table[i].input) != i)
            return false;
    }
    return true;
}
static_assert(table_in_enum_order(), "status_input_table is indexed by status_input");

}  // namespace

const char *env_or_default(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value && value[0] ? value : fallback;
}

const char *input_location(status_input input)
{
    const status_input_entry &entry = input_entry(input);
    return env_or_default(entry.variable, entry.fallback);
}

status_inputs resolve_status_inputs()
{
    status_inputs inputs;
    for (const status_input_entry &entry : status_input_table)
        inputs.locations[static_cast<size_t>(entry.input)] = input_location(entry.input);
    return inputs;
}

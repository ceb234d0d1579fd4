/*
 * Expands one macro list into both the function pointers and the loader's table, so the two name
 * the same functions.
 */
#include "journal_library.h"

#include <iterator>

#include "library_loader.h"

ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_DEFINE_LIBRARY_FUNCTION)

namespace {

constexpr library_function journal_functions[] = {ONDRELA_JOURNAL_FUNCTIONS(ONDRELA_LIBRARY_FUNCTION_ENTRY)};
// Outlives each call, so later calls can answer with the first one's outcome.
library_load journal_load;

}  // namespace

int load_journal_library(char *error, size_t size)
{
    return load_library_once(journal_load, "libsystemd.so.0", journal_functions, std::size(journal_functions), error,
                             size);
}

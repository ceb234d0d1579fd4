/*
 * Expands the header's one function list twice, for the definitions and for the loader's table, so
 * a name added there reaches both.
 */
#include "newt_library.h"

#include <iterator>

#include "library_loader.h"

ONDRELA_NEWT_FUNCTIONS(ONDRELA_DEFINE_LIBRARY_FUNCTION)

namespace {

constexpr library_function newt_functions[] = {ONDRELA_NEWT_FUNCTIONS(ONDRELA_LIBRARY_FUNCTION_ENTRY)};
library_load newt_load;

}  // namespace

int load_newt_library(char *error, size_t size)
{
    return load_library_once(newt_load, "libnewt.so.0.52", newt_functions, std::size(newt_functions), error, size);
}

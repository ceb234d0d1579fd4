#include "slang_library.h"

#include <iterator>

#include "library_loader.h"

ONDRELA_SLANG_SYMBOLS(ONDRELA_DEFINE_LIBRARY_FUNCTION)

namespace {

constexpr library_function slang_symbols[] = {ONDRELA_SLANG_SYMBOLS(ONDRELA_LIBRARY_FUNCTION_ENTRY)};
library_load slang_load;

}  // namespace

int load_slang_library(char *error, size_t size)
{
    return load_library_once(slang_load, "libslang.so.2", slang_symbols, std::size(slang_symbols), error, size);
}

bool slang_library_loaded()
{
    return slang_load.loaded;
}

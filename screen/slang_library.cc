#include "slang_library.h"

#include "library_loader.h"

ONDRELA_DEFINE_LOADED_LIBRARY(ONDRELA_SLANG_SYMBOLS, load_slang_library, "libslang.so.2")

bool slang_library_loaded()
{
    return load_slang_library_state.loaded;
}

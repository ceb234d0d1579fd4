#include "newt_library.h"

#include "library_loader.h"

ONDRELA_DEFINE_LOADED_LIBRARY(ONDRELA_NEWT_FUNCTIONS, load_newt_library, "libnewt.so.0.52")

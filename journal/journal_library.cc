#include "journal_library.h"

#include "library_loader.h"

ONDRELA_DEFINE_LOADED_LIBRARY(ONDRELA_JOURNAL_FUNCTIONS, load_journal_library, "libsystemd.so.0")

// A screen library of another interface, bound over libnewt.so.0.52 in a test's private
// namespace: every function the console calls is there by name, but all of them under the
// library's first version, NEWT_0.52 (newt_of_another_interface.map). Those the real
// library publishes under a later one (newtLabelSetColors NEWT_0.52.13, newtSetColor
// NEWT_0.52.6) are missing to a loader that asks for the version, as a loader that asks
// for the name alone would never notice. None is ever called: the load fails first, and
// each would trap if it were.
#include "newt_library.h"

#define ONDRELA_STUB_FUNCTION(name, version)                                                                       \
    asm(".pushsection .text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n\tud2\n.size " #name        \
        ", . - " #name "\n.popsection\n");
ONDRELA_NEWT_FUNCTIONS(ONDRELA_STUB_FUNCTION)

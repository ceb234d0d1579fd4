// The screen library, loaded when the full screen starts rather than with the program:
// line mode and --once never pay for it. Its functions are called through the table
// below (sym_newtInit(...)), which load_newt_library fills; the package still depends on
// the library, so a node has it.
#pragma once

#include <cstddef>
#include <newt.h>

// Every function of the screen library the console calls, with the symbol version the
// library publishes it under (objdump -T /usr/lib/x86_64-linux-gnu/libnewt.so.0.52): the
// version the linker would have bound, so a library of another interface fails to load.
#define ONDRELA_NEWT_FUNCTIONS(X)               \
    X(newtButton, "NEWT_0.52")                  \
    X(newtCenteredWindow, "NEWT_0.52")          \
    X(newtCls, "NEWT_0.52")                     \
    X(newtCursorOff, "NEWT_0.52")               \
    X(newtDrawForm, "NEWT_0.52")                \
    X(newtDrawRootText, "NEWT_0.52")            \
    X(newtFinished, "NEWT_0.52")                \
    X(newtForm, "NEWT_0.52")                    \
    X(newtFormAddComponent, "NEWT_0.52")        \
    X(newtFormAddComponents, "NEWT_0.52")       \
    X(newtFormAddHotKey, "NEWT_0.52")           \
    X(newtFormDestroy, "NEWT_0.52")             \
    X(newtFormRun, "NEWT_0.52")                 \
    X(newtFormSetTimer, "NEWT_0.52")            \
    X(newtFormWatchFd, "NEWT_0.52")             \
    X(newtGetScreenSize, "NEWT_0.52")           \
    X(newtInit, "NEWT_0.52")                    \
    X(newtLabel, "NEWT_0.52")                   \
    X(newtLabelSetColors, "NEWT_0.52.13")       \
    X(newtLabelSetText, "NEWT_0.52")            \
    X(newtListbox, "NEWT_0.52")                 \
    X(newtListboxAppendEntry, "NEWT_0.52")      \
    X(newtListboxClear, "NEWT_0.52")            \
    X(newtListboxSetCurrentByKey, "NEWT_0.52")  \
    X(newtListboxSetWidth, "NEWT_0.52")         \
    X(newtPopHelpLine, "NEWT_0.52")             \
    X(newtPopWindow, "NEWT_0.52")               \
    X(newtPushHelpLine, "NEWT_0.52")            \
    X(newtRefresh, "NEWT_0.52")                 \
    X(newtResizeScreen, "NEWT_0.52")            \
    X(newtResume, "NEWT_0.52")                  \
    X(newtSetColor, "NEWT_0.52.6")              \
    X(newtSuspend, "NEWT_0.52")                 \
    X(newtTextbox, "NEWT_0.52")                 \
    X(newtTextboxSetText, "NEWT_0.52")

#define ONDRELA_DECLARE_SYMBOL(name, version) extern decltype(&::name) sym_##name;
ONDRELA_NEWT_FUNCTIONS(ONDRELA_DECLARE_SYMBOL)
#undef ONDRELA_DECLARE_SYMBOL

// Loads the library and fills the table; 1 when every function is there at its version.
// Otherwise 0, with the reason in error (size may be 0: the loader's words, or the
// library's soname and the function it lacks with the version), and the table stays
// empty. A load that succeeded is kept; after a failure the next call tries again.
int load_newt_library(char *error, size_t size);

// The screen library, loaded when the full screen starts rather than with the program:
// line mode and --once never pay for it. Its functions are called through the table
// below (sym_newtInit(...)), which load_newt_library fills; the package still depends on
// the library, so a node has it.
#pragma once

#include <cstddef>
#include <newt.h>

// Every function of the screen library the console calls.
#define ONDRELA_NEWT_FUNCTIONS(X)                                                                                     \
    X(newtButton) X(newtCenteredWindow) X(newtCls) X(newtCursorOff) X(newtDrawForm) X(newtDrawRootText) X(newtFinished)             \
    X(newtForm) X(newtFormAddComponent) X(newtFormAddComponents) X(newtFormAddHotKey) X(newtFormDestroy)              \
    X(newtFormRun) X(newtFormSetTimer) X(newtFormWatchFd) X(newtGetScreenSize) X(newtInit) X(newtLabel)               \
    X(newtLabelSetColors) X(newtLabelSetText) X(newtListbox) X(newtListboxAppendEntry) X(newtListboxClear)            \
    X(newtListboxSetCurrentByKey) X(newtListboxSetWidth) X(newtPopHelpLine) X(newtPopWindow) X(newtPushHelpLine)      \
    X(newtRefresh) X(newtResizeScreen) X(newtResume) X(newtSetColor) X(newtSuspend) X(newtTextbox)                    \
    X(newtTextboxSetText)

#define ONDRELA_DECLARE_SYMBOL(name) extern decltype(&::name) sym_##name;
ONDRELA_NEWT_FUNCTIONS(ONDRELA_DECLARE_SYMBOL)
#undef ONDRELA_DECLARE_SYMBOL

// Loads the library and fills the table; 1 when every function is there. Otherwise 0,
// with the loader's reason in error (size may be 0), and the table stays empty. The
// first call decides; later ones answer the same.
int load_newt_library(char *error, size_t size);

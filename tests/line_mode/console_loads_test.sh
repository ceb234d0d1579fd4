#!/bin/sh
# What the console loads before it knows its mode, and what line mode loads after it:
# the C library alone. The screen library and the journal library are loaded by the full
# screen and the log window when they start, and the C++ runtime not at all.
#   console_loads_test.sh CONSOLE LIBC_ONLY_CHECK
set -eu
console=$1
libc_only_check=$2
sh "$libc_only_check" "$console"
loaded=$(LD_DEBUG=files "$console" --once 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p')
printf 'loaded by --once: %s\n' "$loaded"
[ "$loaded" = libc.so.6 ] || { echo "--once loaded more than the C library" >&2; exit 1; }

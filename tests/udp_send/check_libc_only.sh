#!/bin/sh
# Fails unless the program's dynamic dependencies are the C library, the dynamic
# loader and the vDSO alone: the sender must run on an image without a C++ runtime.
set -eu
program=$1
listing=$(ldd "$program")
printf '%s\n' "$listing"
others=$(printf '%s\n' "$listing" | grep -Ev '^[[:space:]]*(linux-vdso\.so\.1|libc\.so\.6 =>|/lib[^ ]*/ld-linux[^ ]*\.so\.[0-9])' || true)
if [ -n "$others" ]; then
    printf 'unexpected libraries:\n%s\n' "$others" >&2
    exit 1
fi
printf '%s\n' "$listing" | grep -q 'libc\.so\.6 =>' || { echo "libc not listed" >&2; exit 1; }

#!/usr/bin/env bash
# Configures and builds the tree into ./build (or $ONDRELA_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" "$@"
cmake --build "$build" --parallel "$(nproc)"

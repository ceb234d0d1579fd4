#!/usr/bin/env bash
# Runs the full screen's benchmarks by hand on an existing build (./build or
# $ONDRELA_BUILD_DIR): the journal viewer's load beside journalctl at 10k, 100k and 1M
# entries (the journals are built on the first run and cached in the build tree), then
# the bytes the status screen writes to its terminal. Extra arguments go to the
# terminal benchmark (e.g. --seconds=60 --updates=10).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
"$build/bench/screen/journal_load_bench" --benchmark_min_time=1
"$build/bench/screen/terminal_bytes_bench" "$@"

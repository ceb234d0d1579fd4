#!/usr/bin/env bash
# Runs the full screen's tests on an existing build: the tmux end-to-end tests of the
# status screen, pages and shell dialogue, the journal viewer on real journal files in
# private mount namespaces (needs root), the unit tables and the benchmark smoke runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" -L screen "$@"

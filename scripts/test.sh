#!/usr/bin/env bash
# The README's test command: installs what is needed, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
"$top/scripts/setup-tests.sh"
"$top/scripts/build.sh" -DBUILD_TESTING=ON -DONDRELA_BENCHMARKS=ON
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 </dev/null
"$top/scripts/hardening/sanitized-tests.sh"

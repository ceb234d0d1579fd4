#!/usr/bin/env bash
# The README's first command: installs what building and running the console needs (not
# the tests' packages), builds the programs, and runs the console in line mode on the
# bundled sample node. Extra arguments go to the console (e.g. --once).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
"$top/scripts/lib/deps/install.sh" run
"$top/scripts/build.sh" -DBUILD_TESTING=OFF -DONDRELA_BENCHMARKS=OFF
. "$top/examples/sample-node.env" "$top/examples/sample-node"
if [ $# -eq 0 ]; then set -- --plain; fi
exec "$build/console/vorn-ondrela-console" "$@"

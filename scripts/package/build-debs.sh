#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the tree into OUT_DIR (default
# build/package) and checks them with lintian. Prints the .deb paths.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$top/build/package}
rm -rf "$out"
mkdir -p "$out/src"
# Only what git knows of, so local build trees never end up in the packages.
(cd "$top" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$top" && xargs -0 cp --parents -t "$out/src")
(cd "$out/src" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
lintian --fail-on error "$out"/*.changes >"$out/lintian.log" 2>&1 || { cat "$out/lintian.log" >&2; exit 1; }
ls "$out"/*.deb

#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the tree into OUT_DIR (default
# build/package) and checks them with lintian. Prints the .deb paths.
# With BUILD_ROOT, a chroot that holds build-essential and the Build-Depends alone (as
# scripts/lib/package/prepare-chroot.sh makes it), the packages are built inside it, as a
# distribution's builder would; the chroot itself is left unchanged.
# Usage: build-debs.sh [OUT_DIR [BUILD_ROOT]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/package}
build_root=${2:-}
rm -rf "$out"
mkdir -p "$out/src"
out=$(cd "$out" && pwd)
# Only what git knows of, so local build trees never end up in the packages.
(cd "$top" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$top" && xargs -0 cp --parents -t "$out/src")
if [ -z "$build_root" ]; then
    (cd "$out/src" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
else
    [ -x "$build_root/usr/bin/dpkg-buildpackage" ] || { echo "build-debs: $build_root is no build chroot" >&2; exit 1; }
    # OUT_DIR appears as /build inside; nothing else of the chroot is written.
    unshare --mount --propagation private sh -c '
        root=$1 out=$2
        mount -t proc proc "$root/proc"
        mount --bind "$out" "$root/build"
        exec chroot "$root" sh -c "cd /build/src && dpkg-buildpackage -b -us -uc"' sh "$build_root" "$out" \
        >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
fi
lintian --fail-on error "$out"/*.changes >"$out/lintian.log" 2>&1 || { cat "$out/lintian.log" >&2; exit 1; }
ls "$out"/*.deb

#!/usr/bin/env bash
# Registers the installed module sources with DKMS and builds them for the test kernel,
# inside a private mount namespace so the machine's own DKMS tree is never touched.
# Usage: dkms_build_test.sh BUILD_DIR KERNEL_CACHE
set -euo pipefail
build=${1:?build directory}
cache=${2:?kernel cache}
# shellcheck disable=SC1091
. "$cache/kernel.env"
stage=$build/dkms-test
rm -rf "$stage"
DESTDIR=$stage/image cmake --install "$build" --component Unspecified >/dev/null
source_dir=$(find "$stage/image" -path '*/usr/src/ondrela-*' -maxdepth 4 -type d | head -n 1)
[ -n "$source_dir" ] || { echo "FAIL: no module sources were installed"; exit 1; }
version=${source_dir##*/ondrela-}
mkdir -p "$stage/var-lib-dkms" "$stage/usr-src"
unshare --mount --propagation private sh -eu -c '
    stage=$1 source_dir=$2 version=$3 release=$4 headers=$5
    mkdir -p /var/lib/dkms
    mount --bind "$stage/var-lib-dkms" /var/lib/dkms
    mount --bind "$stage/usr-src" /usr/src
    cp -r "$source_dir" /usr/src/
    dkms add "ondrela/$version"
    dkms build "ondrela/$version" -k "$release" --kernelsourcedir "$headers"
    for module in dummy symwatch; do
        ko=$(find "/var/lib/dkms/ondrela/$version/$release" -name "$module.ko*" | head -n 1)
        [ -n "$ko" ] || { echo "FAIL: dkms built no $module module"; exit 1; }
        modinfo -F vermagic "$ko" | grep -q "^$release " || { echo "FAIL: $module was built for another kernel"; exit 1; }
        echo "PASS dkms built $module for $release"
    done
' sh "$stage" "$source_dir" "$version" "$KERNEL_RELEASE" "$KERNEL_HEADERS"

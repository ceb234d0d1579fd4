#!/usr/bin/env bash
# Registers the installed module sources with DKMS and builds them for the test kernel,
# inside a private mount namespace so no DKMS tree but a throw-away one is touched: the
# machine's own for the 6.12 kernel, the chroot's for a newer one (whose headers and
# compiler live there).
# Usage: dkms_build_test.sh BUILD_DIR KERNEL_CACHE
set -euo pipefail
build=${1:?build directory}
cache=${2:?kernel cache}
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
load_kernel_env "$cache"
stage=$cache/dkms-test
rm -rf "$stage"
DESTDIR=$stage/image cmake --install "$build" --component Unspecified >/dev/null
source_dir=$(find "$stage/image" -path '*/usr/src/ondrela-*' -maxdepth 4 -type d | head -n 1)
[ -n "$source_dir" ] || { echo "FAIL: no module sources were installed"; exit 1; }
version=${source_dir##*/ondrela-}
mkdir -p "$stage/var-lib-dkms" "$stage/usr-src"
# dkms.conf accepts only the kernels the modules were tried on. A newer series that the
# archive starts to offer is outside it until someone has checked it: DKMS would refuse
# it on a node too, so the build is skipped with the reason rather than failed, while
# the VM checks on that kernel still run and say whether the range may grow.
range=$(sed -n 's/^BUILD_EXCLUSIVE_KERNEL="\(.*\)"$/\1/p' "$source_dir/dkms.conf")
if ! grep -qE -- "$range" <<<"$KERNEL_RELEASE"; then
	skip_kernel_test "the DKMS build for kernel $KERNEL_RELEASE" \
		"dkms.conf's BUILD_EXCLUSIVE_KERNEL ($range) does not take $KERNEL_RELEASE; widen it in kernel/dkms.conf.in once the VM checks pass on it"
fi
root=${KERNEL_CHROOT:-}
if [ -n "$root" ]; then
	# The chroot keeps its headers in /usr/src: the sources go beside them on a
	# mount point that is removed again afterwards.
	mkdir -p "$root/var/lib/dkms" "$root/usr/src/ondrela-$version"
	trap 'rmdir "$root/usr/src/ondrela-$version" 2>/dev/null || true' EXIT
fi
unshare --mount --propagation private sh -eu -c '
    stage=$1 source_dir=$2 version=$3 release=$4 headers=$5 root=$6
    if [ -n "$root" ]; then
        mount -t proc proc "$root/proc"
        mount --bind "$stage/var-lib-dkms" "$root/var/lib/dkms"
        mount --bind "$source_dir" "$root/usr/src/ondrela-$version"
        run() { chroot "$root" "$@"; }
    else
        mkdir -p /var/lib/dkms
        mount --bind "$stage/var-lib-dkms" /var/lib/dkms
        mount --bind "$stage/usr-src" /usr/src
        cp -r "$source_dir" /usr/src/
        run() { "$@"; }
    fi
    run dkms add "ondrela/$version"
    run dkms build "ondrela/$version" -k "$release" --kernelsourcedir "$headers"
    for module in dummy symwatch; do
        ko=$(run find "/var/lib/dkms/ondrela/$version/$release" -name "$module.ko*" | head -n 1)
        [ -n "$ko" ] || { echo "FAIL: dkms built no $module module"; exit 1; }
        run modinfo -F vermagic "$ko" | grep -q "^$release " || { echo "FAIL: $module was built for another kernel"; exit 1; }
        echo "PASS dkms built $module for $release"
    done
' sh "$stage" "$source_dir" "$version" "$KERNEL_RELEASE" "$KERNEL_HEADERS" "$root"

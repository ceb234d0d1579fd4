#!/usr/bin/env bash
# Builds the kernel modules (and the test-only helper modules) with Kbuild
# against the headers that prepare-bookworm.sh or prepare-trixie.sh made ready, inside the
# cache's chroot when it has one (its compiler matches those headers). Each
# module's sources are copied first, so the build leaves the source tree clean;
# the results land in CACHE/modules/NAME. Warnings fail the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(cd "${1:?kernel cache}" && pwd)
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
load_kernel_env "$cache"
modules=(dummy symwatch tests/symwatch_target tests/netdev_veto)
out=$cache/modules
# Where the build runs: the same place seen from the host and from the chroot.
work=$out
inner=$out
if [ -n "${KERNEL_CHROOT:-}" ]; then
	work=$KERNEL_CHROOT/build/modules
	inner=/build/modules
fi
mkdir -p "$out" "$work"
for module in "${modules[@]}"; do
	name=$(basename "$module")
	rm -rf "${work:?}/$name"
	cp -r "$top/kernel/$module" "$work/$name"
	in_kernel_root make -s -C "$KERNEL_HEADERS" M="$inner/$name" W=1 KCFLAGS=-Werror modules
	test -f "$work/$name/$name.ko"
	if [ "$work" != "$out" ]; then
		rm -rf "${out:?}/$name"
		cp -r "$work/$name" "$out/$name"
	fi
	echo "built $out/$name/$name.ko for $KERNEL_RELEASE"
done

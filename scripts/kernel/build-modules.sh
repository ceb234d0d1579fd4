#!/usr/bin/env bash
# Builds the kernel modules (and the test-only helper modules) with Kbuild
# against the headers that prepare.sh unpacked. Each module's sources are copied
# to CACHE/modules/NAME first, so the build leaves the source tree clean.
# Warnings fail the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=$(cd "${1:-$top/build/kernel}" && pwd)
# shellcheck disable=SC1091
. "$cache/kernel.env"
modules=(dummy symwatch tests/symwatch_target tests/netdev_veto)
out=$cache/modules
mkdir -p "$out"
for module in "${modules[@]}"; do
	name=$(basename "$module")
	rm -rf "${out:?}/$name"
	cp -r "$top/kernel/$module" "$out/$name"
	make -s -C "$KERNEL_HEADERS" M="$out/$name" W=1 KCFLAGS=-Werror modules
	test -f "$out/$name/$name.ko"
	echo "built $out/$name/$name.ko"
done

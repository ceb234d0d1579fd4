#!/usr/bin/env bash
# Benchmark of the dummy device in the test kernel: boots the VM once and
# measures packets per second through dummy0 beside a blackhole route, from
# one and two sending CPUs. Run by hand (it is not a timed test):
#
#   bench/kernel/run.sh [bench_seconds=N] [bench_rounds=N] [bench_size=N]
#
# Uses build/kernel (or $ONDRELA_BUILD_DIR/kernel) as its cache, fetching the
# kernel and building the modules there if needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
cache=$build/kernel
work=$cache/bench
mkdir -p "$work"

"$top/scripts/kernel/prepare.sh" "$cache"
"$top/scripts/kernel/build-modules.sh" "$cache" >/dev/null
gcc -static -O2 -Wall -Wextra -Werror -o "$work/vm_exit" "$top/tests/kernel/vm/vm_exit.c"
gcc -static -O2 -Wall -Wextra -Werror -pthread -o "$work/udp_flood" "$top/bench/kernel/udp_flood.c"
"$top/scripts/kernel/make-initramfs.sh" "$cache" "$work/initramfs.cpio" \
	"$top/tests/kernel/vm/init.sh=init" \
	"$top/tests/kernel/vm/lib.sh=tests/lib.sh" \
	"$top/bench/kernel/bench.sh=tests/bench.sh" \
	"$work/vm_exit=opt/test/bin/vm_exit" \
	"$work/udp_flood=opt/test/bin/udp_flood" >/dev/null
ONDRELA_VM_CPUS=2 ONDRELA_VM_TIMEOUT=600 \
	"$top/scripts/kernel/run-vm.sh" "$cache" "$work/initramfs.cpio" bench "$work/bench.log" "$@" |
	grep -E '^(bench:|PASS|FAIL|vm checks)' || true
grep -q '^vm checks: [0-9]* passed, 0 failed' "$work/bench.log"

#!/usr/bin/env bash
# Benchmark of the dummy device in the test kernels: boots each prepared kernel
# once and measures packets per second through dummy0 beside a like-for-like
# baseline (the same sender into a device whose egress hook drops everything),
# from one sending CPU up to all of them. Run by hand (it is not a timed test):
#
#   bench/kernel/run.sh [bench_seconds=N] [bench_rounds=N] [bench_size=N]
#
# Uses the caches of the series in scripts/lib/kernel/series.txt under build/ (or
# $ONDRELA_BUILD_DIR), as scripts/setup-tests.sh prepares them; ONDRELA_BENCH_KERNELS
# names other caches.
# ONDRELA_BENCH_CPUS sets the guest's CPUs (default 4, at most the host's). The
# guest runs on the multi-threaded emulator, one host thread per guest CPU, so
# that senders on different CPUs really run at the same time.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
cpus=${ONDRELA_BENCH_CPUS:-4}
[ "$cpus" -le "$(nproc)" ] || cpus=$(nproc)
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
read -r -a caches <<<"${ONDRELA_BENCH_KERNELS:-$(kernel_series_table | awk -v build="$build" '{ printf "%s/%s ", build, $2 }')}"

failed=0
for cache in "${caches[@]}"; do
	if [ -f "$cache/kernel.env" ] && grep -q '^KERNEL_UNAVAILABLE=' "$cache/kernel.env"; then
		(load_kernel_env "$cache")
		continue
	fi
	work=$cache/bench
	mkdir -p "$work"
	"$top/scripts/lib/kernel/build-modules.sh" "$cache" >/dev/null
	(
		load_kernel_env "$cache"
		gcc -static -O2 -Wall -Wextra -Werror -o "$work/vm_exit" "$top/tests/kernel/vm/vm_exit.c"
		gcc -static -O2 -Wall -Wextra -Werror -pthread -o "$work/udp_flood" "$top/bench/kernel/udp_flood.c"
		modules=()
		for ko in "$KERNEL_BENCH_MODULES"/*.ko*; do
			modules+=("$ko=lib/modules/$KERNEL_RELEASE/kernel/net/sched/${ko##*/}")
		done
		"$top/scripts/lib/kernel/make-initramfs.sh" "$cache" "$work/initramfs.cpio" \
			"$top/tests/kernel/vm/init.sh=init" \
			"$top/tests/kernel/vm/lib.sh=tests/lib.sh" \
			"$top/bench/kernel/bench.sh=tests/bench.sh" \
			"$work/vm_exit=opt/test/bin/vm_exit" \
			"$work/udp_flood=opt/test/bin/udp_flood" \
			"${modules[@]}" >/dev/null
	)
	ONDRELA_VM_CPUS=$cpus ONDRELA_VM_TIMEOUT=1800 ONDRELA_VM_ACCEL=tcg,thread=multi \
		"$top/scripts/lib/kernel/run-vm.sh" "$cache" "$work/initramfs.cpio" bench "$work/bench.log" "$@" |
		grep -E '^(kernel |note:|vm:|bench:|PASS|FAIL|vm checks)' || true
	grep -q '^vm checks: [0-9]* passed, 0 failed' "$work/bench.log" || failed=1
done
exit $failed

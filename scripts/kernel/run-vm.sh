#!/usr/bin/env bash
# Boots the test kernel under the emulator with an initramfs whose /init runs
# the check script named by NAME, copies the serial console to standard output
# (and to LOG), and passes only when the guest reported through the debug exit
# port that every check passed. A hang is cut by a time limit; a power-off or
# a panic exits 0 and fails.
#
# usage: run-vm.sh CACHE INITRAMFS NAME LOG [KERNEL_PARAM...]
set -euo pipefail
cache=$(cd "$1" && pwd)
initramfs=$2
name=$3
log=$4
shift 4
# shellcheck disable=SC1091
. "$cache/kernel.env"
# The guest writes 0x2a on success; the emulator exits (0x2a << 1) | 1.
readonly pass_status=85
limit=${ONDRELA_VM_TIMEOUT:-300}
cpus=${ONDRELA_VM_CPUS:-2}
cpu_model=${ONDRELA_VM_CPU_MODEL:-qemu64}

set +e
timeout --kill-after=10 "$limit" "$QEMU" \
	-accel tcg -cpu "$cpu_model" -smp "$cpus" -m 512 -nodefaults -no-user-config -display none \
	-serial stdio -net none -no-reboot \
	-device isa-debug-exit,iobase=0xf4,iosize=0x04 \
	-kernel "$KERNEL_IMAGE" -initrd "$initramfs" \
	-append "console=ttyS0 loglevel=4 panic=-1 vmtest=$name $*" \
	</dev/null 2>&1 | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}
set -e
case $status in
"$pass_status") exit 0 ;;
124 | 137) echo "run-vm: $name did not finish within ${limit}s" >&2 ;;
0) echo "run-vm: $name ended without a result (power-off or panic)" >&2 ;;
*) echo "run-vm: $name failed (emulator status $status)" >&2 ;;
esac
exit 1

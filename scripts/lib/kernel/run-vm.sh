#!/usr/bin/env bash
# Boots the test kernel under the emulator with an initramfs whose /init runs
# the check script named by NAME, copies the serial console to standard output
# (and to LOG), and passes only when the guest reported through the debug exit
# port that every check passed. A hang is cut by a time limit; a power-off or
# a panic exits 0 and fails.
#
# The emulator itself can die on a loaded machine (an internal assertion, an
# abort, a hang before the guest prints anything). Such a boot says nothing
# about the modules: it is tried again, and when every attempt dies that way the
# run fails as an emulator failure. A boot in which the guest already reported
# a failed check or a kernel fault is a module failure, whatever the emulator
# did afterwards, and is never retried.
#
# usage: run-vm.sh CACHE INITRAMFS NAME LOG [KERNEL_PARAM...]
# Environment: ONDRELA_VM_TIMEOUT (whole boot, 300 s), ONDRELA_VM_START_TIMEOUT
# (first output, 120 s), ONDRELA_VM_ATTEMPTS (3), ONDRELA_VM_CPUS (2),
# ONDRELA_VM_CPU_MODEL (qemu64), ONDRELA_VM_ACCEL (tcg,thread=single: the
# multi-threaded emulator crashes and hangs now and then when several VMs run at
# once; the benchmark picks its own).
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(cd "$1" && pwd)
initramfs=$2
name=$3
log=$4
shift 4
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
load_kernel_env "$cache"
# The guest writes 0x2a on success; the emulator exits (0x2a << 1) | 1.
readonly pass_status=85
limit=${ONDRELA_VM_TIMEOUT:-300}
start_limit=${ONDRELA_VM_START_TIMEOUT:-120}
attempts=${ONDRELA_VM_ATTEMPTS:-3}
cpus=${ONDRELA_VM_CPUS:-2}
cpu_model=${ONDRELA_VM_CPU_MODEL:-qemu64}
accel=${ONDRELA_VM_ACCEL:-tcg,thread=single}
raw=$log.raw

# What the guest prints when a check or the kernel failed.
guest_fault='^FAIL |Kernel panic|BUG[: ]|Oops|WARNING:|general protection|Call Trace:'
# What the emulator prints when it fails on its own.
emulator_fault='qemu-system-[a-z0-9_]*: |[Aa]ssertion .* failed|^tcg fatal error'

# stop PID: asks the emulator to end, and makes it after two seconds.
stop() {
	local tries=10
	kill "$1" 2>/dev/null || true
	while kill -0 "$1" 2>/dev/null && [ $tries -gt 0 ]; do
		sleep 0.2
		tries=$((tries - 1))
	done
	kill -9 "$1" 2>/dev/null || true
	wait "$1" 2>/dev/null || true
}

# boot: one attempt; sets status to the emulator's exit status, or to "limit"
# or "silent" when the attempt was cut short.
boot() {
	local pid started elapsed
	: >"$raw"
	"$QEMU" \
		-accel "$accel" -cpu "$cpu_model" -smp "$cpus" -m 512 \
		-nodefaults -no-user-config -display none \
		-serial stdio -net none -no-reboot \
		-device isa-debug-exit,iobase=0xf4,iosize=0x04 \
		-kernel "$KERNEL_IMAGE" -initrd "$initramfs" \
		-append "console=ttyS0 loglevel=4 panic=-1 vmtest=$name $*" \
		</dev/null >"$raw" 2>&1 &
	pid=$!
	started=$SECONDS
	status=
	while kill -0 "$pid" 2>/dev/null; do
		elapsed=$((SECONDS - started))
		if [ "$elapsed" -ge "$limit" ]; then
			status=limit
		elif [ "$elapsed" -ge "$start_limit" ] && [ ! -s "$raw" ]; then
			status=silent
		fi
		if [ -n "$status" ]; then
			stop "$pid"
			return
		fi
		sleep 0.2
	done
	set +e
	wait "$pid"
	status=$?
	set -e
}

attempt=1
emulator_failures=""
while :; do
	boot "$@"
	tr -d '\r' <"$raw" >"$log"
	rm -f "$raw"
	cat "$log"
	if [ "$status" = "$pass_status" ]; then
		exit 0
	fi
	if grep -qE "$guest_fault" "$log"; then
		# The guest saw a fault: that is the result, even if the emulator failed too.
		case $status in
		limit) echo "run-vm: $name did not finish within ${limit}s, after reporting a failure" >&2 ;;
		0) echo "run-vm: $name failed (the guest reported the failure above)" >&2 ;;
		*) echo "run-vm: $name failed (the guest reported the failure above; emulator status $status)" >&2 ;;
		esac
		exit 1
	fi
	why=
	case $status in
	silent) why="no output within ${start_limit}s of starting" ;;
	134 | 139) why="emulator status $status (abort or crash)" ;;
	limit | 0) ;;
	*) grep -qE "$emulator_fault" "$log" && why="emulator status $status: $(grep -E "$emulator_fault" "$log" | head -n 1)" ;;
	esac
	if [ -z "$why" ]; then
		case $status in
		limit) echo "run-vm: $name did not finish within ${limit}s" >&2 ;;
		0) echo "run-vm: $name ended without a result (power-off or panic)" >&2 ;;
		*) echo "run-vm: $name failed (emulator status $status)" >&2 ;;
		esac
		exit 1
	fi
	emulator_failures="$emulator_failures
  attempt $attempt: $why"
	echo "run-vm: $name: the emulator failed ($why); this boot says nothing about the modules" >&2
	if [ "$attempt" -ge "$attempts" ]; then
		echo "run-vm: $name: EMULATOR FAILURE, not a module fault: every one of $attempts boots died in the emulator:$emulator_failures" >&2
		exit 1
	fi
	attempt=$((attempt + 1))
	echo "run-vm: $name: booting again (attempt $attempt of $attempts)" >&2
done

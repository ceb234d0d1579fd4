#!/usr/bin/env bash
# The VM harness tells emulator failures from module failures: run-vm.sh against
# a stand-in emulator that dies, hangs or fails in the ways a loaded machine and a
# faulty module make it. An emulator death is retried and, when it persists,
# reported as such; a failure the guest reported is never retried nor blamed on
# the emulator.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/vmlinuz" "$work/initramfs"
cat >"$work/kernel.env" <<ENV
KERNEL_RELEASE=test
KERNEL_IMAGE=$work/vmlinuz
QEMU=$here/fake_qemu.sh
ENV
export ONDRELA_VM_START_TIMEOUT=2 ONDRELA_VM_TIMEOUT=3 ONDRELA_VM_ATTEMPTS=3
failed=0

# case NAME PLAN STATUS BOOTS MUST_SAY [MUST_NOT_SAY]
case_() {
	local name=$1 plan=$2 want_status=$3 want_boots=$4 say=$5 not_say=${6:-} out status boots
	rm -f "$work/count"
	out=$(FAKE_QEMU_PLAN=$plan FAKE_QEMU_COUNT=$work/count \
		"$top/scripts/lib/kernel/run-vm.sh" "$work" "$work/initramfs" check "$work/log" 2>&1)
	status=$?
	boots=$(cat "$work/count")
	local problem=""
	[ "$status" -eq "$want_status" ] || problem="status $status, expected $want_status"
	[ "$boots" -eq "$want_boots" ] || problem="$problem; $boots boots, expected $want_boots"
	grep -qF -- "$say" <<<"$out" || problem="$problem; does not say '$say'"
	if [ -n "$not_say" ] && grep -qF -- "$not_say" <<<"$out"; then
		problem="$problem; says '$not_say'"
	fi
	if [ -z "$problem" ]; then
		echo "PASS $name"
	else
		echo "FAIL $name: ${problem#; }"
		sed 's/^/    /' <<<"$out"
		failed=1
	fi
}

case_ pass_first_time     "pass"                0 1 "PASS one"             "emulator failed"
case_ abort_then_pass     "abort pass"          0 2 "attempt 2 of 3"
case_ silent_then_pass    "silent pass"         0 2 "no output within 2s"
case_ emulator_always     "abort silent abort"  1 3 "EMULATOR FAILURE, not a module fault"
case_ check_failed        "fail pass"           1 1 "guest reported the failure" "EMULATOR FAILURE"
case_ fault_then_abort    "fault pass"          1 1 "guest reported the failure" "booting again"
case_ hang_after_output   "hang pass"           1 1 "did not finish within 3s" "booting again"
case_ poweroff            "poweroff pass"       1 1 "ended without a result" "booting again"
case_ refused_arguments   "exit1"               1 3 "EMULATOR FAILURE, not a module fault"
exit $failed

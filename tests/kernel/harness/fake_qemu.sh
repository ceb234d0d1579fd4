#!/usr/bin/env bash
# Stands in for the emulator in run_vm_test.sh. Each boot takes the next word of
# FAKE_QEMU_PLAN (counted in FAKE_QEMU_COUNT) and behaves like that boot:
#   pass     the guest reports success           abort    the emulator asserts and aborts
#   silent   hangs before any output             hang     the guest prints, then hangs
#   fail     a check fails, the guest reports it  fault   a check fails, then the emulator aborts
#   poweroff the guest stops without a result     exit1    the emulator refuses its arguments
set -u
n=$(($(cat "$FAKE_QEMU_COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$FAKE_QEMU_COUNT"
read -r -a plan <<<"$FAKE_QEMU_PLAN"
step=${plan[$((n - 1))]:-${plan[-1]}}
case $step in
pass) echo "PASS one"; echo "vm checks: 1 passed, 0 failed"; exit 85 ;;
abort) echo "vm: booting"
	echo "qemu-system-x86_64: ../system/physmem.c:1: iotlb_to_section: Assertion \`section' failed." >&2
	exit 134 ;;
silent) exec sleep 60 ;;
hang) echo "vm: booting"; echo "PASS one"; exec sleep 60 ;;
fail) echo "FAIL two"; echo "vm checks: 1 passed, 1 failed"; exit 87 ;;
fault) echo "FAIL two"; echo "qemu-system-x86_64: tcg fatal" >&2; exit 134 ;;
poweroff) echo "vm: booting"; exit 0 ;;
exit1) echo "qemu-system-x86_64: -accel tcg,thread=single: invalid accelerator" >&2; exit 1 ;;
esac

#!/usr/bin/env bash
# Checks the module information that the built dummy and symwatch modules carry,
# as modinfo reads it from the .ko files.
#
# usage: check_modinfo.sh CACHE
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
load_kernel_env "$1"
modules=$1/modules
failed=0

# expect MODULE FIELD VALUE: the field (one of its lines) must read VALUE.
expect() {
	local values
	values=$(modinfo -F "$2" "$modules/$1/$1.ko")
	if grep -qxF -- "$3" <<<"$values"; then
		echo "PASS $1 $2: $3"
	else
		echo "FAIL $1 $2: expected '$3', got '$values'"
		failed=1
	fi
}

expect dummy license GPL
expect dummy description "Dummy netdevice driver which discards all packets sent to it"
expect dummy alias rtnl-link-dummy
expect dummy parm "numdummies:Number of dummy pseudo devices (int)"
expect symwatch license GPL
expect symwatch description "ksym breakpoint"
expect symwatch parm "ksym:Kernel symbol to monitor; this module will report any write operations on the kernel symbol (string)"
# Built for the kernel the VM boots.
for m in dummy symwatch; do
	vermagic=$(modinfo -F vermagic "$modules/$m/$m.ko")
	if [[ $vermagic == "$KERNEL_RELEASE "* ]]; then
		echo "PASS $m vermagic: $vermagic"
	else
		echo "FAIL $m vermagic: '$vermagic' is not for $KERNEL_RELEASE"
		failed=1
	fi
done
exit $failed

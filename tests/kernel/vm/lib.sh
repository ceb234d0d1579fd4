# Helpers for the VM check scripts (busybox sh).
#
# A check is a shell function run by `check NAME FUNCTION`: it runs in a
# subshell with `set -e`, so the first failing command fails it, and prints
# "PASS NAME" or "FAIL NAME" with its output. A kernel complaint (warning,
# oops, BUG, stack trace, refcount, leak, lock or memory-error report) logged
# while it ran, or since the check before it, fails it too. `finish` prints the
# totals and succeeds only when nothing failed and the kernel is not tainted by
# anything but our own unsigned out-of-tree modules.

IP=/opt/host/bin/ip
ETHTOOL=/opt/host/bin/ethtool
INSMOD=/opt/host/bin/insmod
RMMOD=/opt/host/bin/rmmod
MODULES=/lib/modules/$(uname -r)/extra
checks_passed=0
checks_failed=0

# Fails the running check with a message.
die() {
	echo "$*"
	exit 1
}

# eq ACTUAL EXPECTED WHAT
eq() {
	[ "$1" = "$2" ] || die "$3: got '$1', expected '$2'"
}

# fails_with TEXT COMMAND...: the command must fail and say TEXT (the C
# library's error text, as the tools print it).
fails_with() {
	local text=$1 out
	shift
	if out=$("$@" 2>&1); then
		die "'$*' succeeded, expected it to fail with '$text'"
	fi
	case $out in
	*"$text"*) ;;
	*) die "'$*' failed with '$out', expected '$text'" ;;
	esac
}

# wait_until SECONDS COMMAND...: polls the command every 0.05 s.
wait_until() {
	local tries=$(($1 * 20))
	shift
	while ! "$@" >/dev/null 2>&1; do
		tries=$((tries - 1))
		[ "$tries" -gt 0 ] || die "timed out waiting for: $*"
		usleep 50000
	done
}

# Names of the network devices other than lo, sorted, on one line.
links() {
	ls /sys/class/net | grep -v '^lo$' | sort | tr '\n' ' ' | sed 's/ $//'
}

module_loaded() {
	[ -d "/sys/module/$1" ] && grep -q "^$1 " /proc/modules
}

# Unloads the modules given if they are loaded (clean-up between checks).
unload() {
	local m
	for m in "$@"; do
		if module_loaded "$m"; then
			$RMMOD "$m"
		fi
	done
}

sysfs_net() {
	cat "/sys/class/net/$1/$2"
}

# What the kernel logs when something went wrong. Stack traces are matched
# separately (see kernel_complaints).
complaints='WARNING:|BUG[: ]|Oops|general protection|refcount_t|unreferenced object|leak|possible recursive locking|possible circular locking|suspicious RCU|KFENCE|Poison overwritten|Redzone|corruption|unregister_netdevice: waiting|soft lockup|hard LOCKUP|rcu_.*stall|blocked for more than'

# The log with the stack dumps that symwatch makes on purpose taken out: from
# a "... value is changed" line to its "Dump stack from sample_hbp_handler".
# Dumps from several CPUs may interleave, so the lines are held while any is
# open; dumps left unfinished are kept.
without_watch_dumps() {
	awk '
		/ value is changed$/ { open++ }
		open > 0 {
			held = held $0 "\n"
			if (/Dump stack from sample_hbp_handler$/ && --open == 0)
				held = ""
			next
		}
		{ print }
		END { printf "%s", held }'
}

# kernel_complaints LOG: prints the lines of LOG that show a kernel fault.
kernel_complaints() {
	echo "$1" | grep -E "$complaints"
	echo "$1" | without_watch_dumps | grep -E 'Call Trace:'
}

check() {
	local name=$1 fn=$2 out rc before kmsg found
	before=$(dmesg -c)
	out=$(set -e; "$fn" 2>&1)
	rc=$?
	# A failed check may leave modules behind; scripts name a clean-up in after_each.
	[ -z "${after_each:-}" ] || "$after_each" >/dev/null 2>&1
	kmsg=$(dmesg -c)
	found=$(kernel_complaints "$before
$kmsg")
	if [ $rc -eq 0 ] && [ -n "$found" ]; then
		out="$out
kernel complained while the check ran (or before it):
$found"
		rc=1
	fi
	if [ $rc -eq 0 ]; then
		checks_passed=$((checks_passed + 1))
		echo "PASS $name"
		# vmverbose=1 on the kernel command line shows what passing checks saw.
		if [ "${vmverbose:-0}" = 1 ]; then
			echo "$out" | sed 's/^/    /'
			echo "$kmsg" | sed 's/^/    | /'
		fi
	else
		checks_failed=$((checks_failed + 1))
		echo "FAIL $name"
		echo "$out" | sed 's/^/    /'
		echo "    kernel log during the check:"
		echo "$kmsg" | tail -40 | sed 's/^/    | /'
	fi
}

# Taint flags the checks themselves cause: O (out-of-tree module, 4096) and
# E (unsigned module, 8192). Any other flag means the kernel hit a warning,
# an oops, a lockup, a bad page or a forced load or unload.
readonly expected_taint=$((4096 | 8192))

finish() {
	local taint
	taint=$(cat /proc/sys/kernel/tainted)
	if [ $((taint & ~expected_taint)) -ne 0 ]; then
		echo "FAIL kernel tainted: $taint"
		checks_failed=$((checks_failed + 1))
	fi
	echo "vm checks: $checks_passed passed, $checks_failed failed"
	[ "$checks_failed" -eq 0 ] && [ "$checks_passed" -gt 0 ]
}

# Checks of the symwatch module: its parameter, refused names, the log of
# writes to a watched symbol, the symbol reference it holds, and unloading.
# The watched symbol is symwatch_target_value, a GPL-only export of the test
# module symwatch_target, which writes it when its parameters are written.

SYMWATCH=$MODULES/symwatch.ko
TARGET=$MODULES/symwatch_target.ko
TARGET_PARAMS=/sys/module/symwatch_target/parameters
WATCHED=symwatch_target_value
OURS='value is changed|Dump stack from sample_hbp_handler|HW Breakpoint for|Breakpoint registration failed'
after_each=unload_all
unload_all() { unload symwatch symwatch_target; }

# The kernel log after a marker line of our own, so one step's lines can be
# told from the next. Marks are unique: steps may run in subshells.
mark() {
	mark_id=$(cat /proc/sys/kernel/random/uuid)
	echo "symwatch-check: mark $mark_id" >/dev/kmsg
}
since_mark() {
	dmesg | sed -n "/symwatch-check: mark $mark_id\$/,\$p" | sed 1d | sed 's/^\[[^]]*\] //'
}
no_line_of_ours() {
	if since_mark | grep -E "$OURS"; then
		die "unexpected symwatch lines in the kernel log"
	fi
}

t_default_jiffies() {
	mark
	if out=$($INSMOD "$SYMWATCH" 2>&1); then
		echo "jiffies: loaded"
		since_mark
		$RMMOD symwatch
		die "a default load watches jiffies on this kernel: adjust the check"
	fi
	echo "$out"
	case $out in *"No such device or address"*) ;; *) die "unexpected: $out" ;; esac
	# jiffies is an export that is not GPL-only, which the kernel refuses to
	# hand out by name; it says so itself.
	since_mark | grep -q "failing symbol_get of non-GPLONLY symbol jiffies" ||
		die "the kernel did not say why: $(since_mark)"
	no_line_of_ours
	module_loaded symwatch && die "symwatch stayed loaded"
	true
}

t_unknown_symbol() {
	mark
	fails_with "No such device or address" $INSMOD "$SYMWATCH" ksym=no_such_symbol_anywhere
	module_loaded symwatch && die "symwatch stayed loaded"
	no_line_of_ours
	eq "$(since_mark)" "" "kernel log after refusing an unknown name"
}

t_name_too_long() {
	long=$(printf '%0600d' 0 | tr 0 x)
	mark
	fails_with "No space left on device" $INSMOD "$SYMWATCH" ksym="$long"
	no_line_of_ours
}

t_parameter() {
	$INSMOD "$TARGET"
	mark
	$INSMOD "$SYMWATCH" ksym=$WATCHED
	since_mark | grep -qx "HW Breakpoint for $WATCHED write installed" ||
		die "no installed line: $(since_mark)"
	param=/sys/module/symwatch/parameters/ksym
	eq "$(cat $param)" $WATCHED "ksym in sysfs"
	eq "$(stat -c %a $param)" 444 "ksym permissions"
	fails_with "Permission denied" sh -c "echo jiffies > $param"
	eq "$(cat $param)" $WATCHED "ksym after a refused write"
}

# count_hits ACTION...: runs the action and counts the logged writes. Each hit
# must log the first line, a stack dump naming the writer, then the second.
count_hits() {
	mark
	"$@"
	log=$(since_mark)
	hits=$(echo "$log" | grep -cx "$WATCHED value is changed" || true)
	if [ "$hits" -gt 0 ]; then
		ours=$(echo "$log" | grep -E "value is changed|Call Trace:|symwatch_target_(poke|store)|Dump stack from" |
			sed -e 's/^ *//' -e 's/+0x.*//' | tr '\n' ,)
		case $ours in
		"$WATCHED value is changed,Call Trace:,"*"symwatch_target_"*",Dump stack from sample_hbp_handler,")
			;;
		*) die "log of a write out of order: $ours
$log" ;;
		esac
	fi
	echo "$hits"
}
write_value() { echo "$1" >$TARGET_PARAMS/value; }
poke_byte() { echo "$1" >$TARGET_PARAMS/poke_byte; }
read_value() { cat $TARGET_PARAMS/value >/dev/null; }

t_writes_logged() {
	$INSMOD "$TARGET"
	$INSMOD "$SYMWATCH" ksym=$WATCHED
	eq "$(count_hits write_value 7)" 1 "hits for an 8-byte store"
	eq "$(count_hits read_value)" 0 "hits for a read"
	# The watchpoint covers the first four bytes only.
	for offset in 0 1 2 3 4 5 6 7; do
		expected=0
		[ $offset -lt 4 ] && expected=1
		eq "$(count_hits poke_byte $offset)" $expected "hits for a write at byte $offset"
	done
	eq "$(cat $TARGET_PARAMS/value)" $((7 + 0x0101010101010101)) "value after the writes"
	eq "$(count_hits write_value 9)" 1 "hits for a later store"
}

# While watched, the exporting module cannot be unloaded; unloading symwatch
# releases it and logs the same name it installed with.
t_unload() {
	$INSMOD "$TARGET"
	mark
	$INSMOD "$SYMWATCH" ksym=$WATCHED
	if $RMMOD symwatch_target 2>/dev/null; then
		die "the exporter was unloaded while watched"
	fi
	module_loaded symwatch_target || die "the exporter is gone"
	$RMMOD symwatch
	lines=$(since_mark | grep -E "$OURS" | tr '\n' ,)
	eq "$lines" "HW Breakpoint for $WATCHED write installed,HW Breakpoint for $WATCHED write uninstalled," \
		"install and uninstall lines"
	eq "$(count_hits poke_byte 0)" 0 "hits after unload"
	$RMMOD symwatch_target
}

# With every breakpoint slot taken, the load fails with the registration error,
# says so, and keeps no reference on the symbol.
t_registration_failure() {
	$INSMOD "$TARGET"
	mark
	fails_with "No space left on device" bp_fill $INSMOD "$SYMWATCH" ksym=$WATCHED
	eq "$(since_mark | grep -E "$OURS")" "Breakpoint registration failed" "log of the failed load"
	module_loaded symwatch && die "symwatch stayed loaded"
	$RMMOD symwatch_target
}

check symwatch_default_jiffies t_default_jiffies
check symwatch_unknown_symbol t_unknown_symbol
check symwatch_name_too_long t_name_too_long
check symwatch_parameter t_parameter
check symwatch_writes_logged t_writes_logged
check symwatch_unload t_unload
check symwatch_registration_failure t_registration_failure

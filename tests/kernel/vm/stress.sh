# Both modules under repetition and load: a hundred load and unload cycles of
# each, the watchpoint loaded and unloaded while every CPU writes the watched
# symbol, a thousand links made and deleted through rtnetlink without memory
# left behind, senders on every CPU at once with exact counter totals, and
# devices removed under traffic.
# lib.sh fails a check on any kernel complaint it logs, and the run on any
# taint beyond our own modules'.
#
# Kernel parameters scale the counts for a quick run by hand:
# stress_cycles (100), stress_links (1000), stress_seconds (5).

DUMMY=$MODULES/dummy.ko
SYMWATCH=$MODULES/symwatch.ko
TARGET=$MODULES/symwatch_target.ko
TARGET_SYSFS=/sys/module/symwatch_target
WATCHED=symwatch_target_value
cycles=${stress_cycles:-100}
link_count=${stress_links:-1000}
seconds=${stress_seconds:-5}
after_each=unload_all
unload_all() {
	touch /tmp/stop_writing
	unload symwatch symwatch_target dummy
}

counter() { sysfs_net "$1" "statistics/$2"; }
now() { cut -d. -f1 /proc/uptime; }

# The memory checks this group relies on are switched on by its kernel
# parameters; without them a clean log would prove less.
t_debug_facilities() {
	interval=$(cat /sys/module/kfence/parameters/sample_interval)
	[ "$interval" -gt 0 ] || die "KFENCE sampling is off"
	for flag in sanity_checks red_zone poison; do
		eq "$(cat /sys/kernel/slab/kmalloc-4k/$flag)" 1 "slab $flag"
	done
}

# dummy_names N: the names a load of N devices makes, in links() order
# (N stays below 10, so that is numeric order).
dummy_names() {
	local i=0 names=""
	while [ $i -lt "$1" ]; do
		names="$names dummy$i"
		i=$((i + 1))
	done
	echo "${names# }"
}

# Each load makes exactly its devices, every other one with an extra device
# made through rtnetlink and brought up; each unload leaves none behind.
t_dummy_cycles() {
	local i=0 n expected start
	start=$(now)
	while [ $i -lt "$cycles" ]; do
		case $((i % 6)) in
		0) n=0 ;; 1) n=3 ;; 2) n=1 ;; 3) n=-2 ;; 4) n=7 ;; 5) n=default ;;
		esac
		if [ $n = default ]; then
			$INSMOD "$DUMMY"
			expected=dummy0
		else
			$INSMOD "$DUMMY" numdummies=$n
			expected=$(dummy_names $n)
		fi
		if [ $((i % 2)) -eq 1 ]; then
			$IP link add cyc0 type dummy
			$IP link set cyc0 up
			expected="cyc0${expected:+ }$expected"
		fi
		eq "$(links)" "$expected" "devices in cycle $i (numdummies $n)"
		eq "$(cat /sys/module/dummy/refcnt)" 0 "dummy refcount in cycle $i"
		$RMMOD dummy
		eq "$(links)" "" "devices after unload in cycle $i"
		module_loaded dummy && die "dummy still loaded after cycle $i"
		i=$((i + 1))
	done
	echo "$cycles cycles in $(($(now) - start)) s"
}

# Each load takes one reference on the exporter and arms the watchpoint (one
# logged hit per write); each unload gives the reference back and disarms it.
t_symwatch_cycles() {
	local i=0 start mark_id log hit_cpus expected_cpus cpus
	cpus=$(grep -c ^processor /proc/cpuinfo)
	start=$(now)
	$INSMOD "$TARGET"
	mark_id=$(cat /proc/sys/kernel/random/uuid)
	echo "stress-check: mark $mark_id" >/dev/kmsg
	while [ $i -lt "$cycles" ]; do
		$INSMOD "$SYMWATCH" ksym=$WATCHED
		eq "$(cat $TARGET_SYSFS/refcnt)" 1 "exporter refcount while watched, cycle $i"
		# From each CPU in turn: the watchpoint is on all of them.
		taskset -c $((i % cpus)) sh -c "echo $i >$TARGET_SYSFS/parameters/value"
		if [ $((i % 10)) -eq 0 ] && $RMMOD symwatch_target 2>/dev/null; then
			die "the exporter was unloaded while watched"
		fi
		$RMMOD symwatch
		eq "$(cat $TARGET_SYSFS/refcnt)" 0 "exporter refcount after unload, cycle $i"
		# Unwatched: this write must log nothing.
		echo $((i + 100000)) >$TARGET_SYSFS/parameters/value
		i=$((i + 1))
	done
	log=$(dmesg | sed -n "/stress-check: mark $mark_id\$/,\$p")
	eq "$(echo "$log" | grep -c "$WATCHED value is changed\$")" "$cycles" "logged writes"
	eq "$(echo "$log" | grep -c "Dump stack from sample_hbp_handler\$")" "$cycles" "closing lines"
	eq "$(echo "$log" | grep -c "HW Breakpoint for $WATCHED write installed\$")" "$cycles" "installed lines"
	eq "$(echo "$log" | grep -c "HW Breakpoint for $WATCHED write uninstalled\$")" "$cycles" "uninstalled lines"
	# The dump after each hit names the CPU that wrote.
	hit_cpus=$(echo "$log" | grep -A1 "$WATCHED value is changed\$" | sed -n 's/.*\] CPU: \([0-9]*\) .*/\1/p' | sort -u | wc -l)
	expected_cpus=$cpus
	[ "$cycles" -ge "$cpus" ] || expected_cpus=$cycles
	eq "$hit_cpus" "$expected_cpus" "CPUs that saw hits"
	eq "$(cat $TARGET_SYSFS/parameters/value)" $((cycles - 1 + 100000)) "value after the cycles"
	$RMMOD symwatch_target
	module_loaded symwatch_target && die "the exporter stayed loaded"
	echo "$cycles cycles in $(($(now) - start)) s"
}

# Loads and unloads while every CPU keeps writing the watched value: each hit
# that began logs to its end, and nothing runs on after an unload.
t_symwatch_under_writes() {
	local cpu=0 cpus i=0 log changed closed start
	cpus=$(grep -c ^processor /proc/cpuinfo)
	start=$(now)
	$INSMOD "$TARGET"
	rm -f /tmp/stop_writing
	while [ $cpu -lt "$cpus" ]; do
		taskset -c $cpu sh -c "while [ ! -e /tmp/stop_writing ]; do
			echo 1 >$TARGET_SYSFS/parameters/value; usleep 50000; done" &
		cpu=$((cpu + 1))
	done
	while [ $i -lt $((cycles / 5)) ]; do
		$INSMOD "$SYMWATCH" ksym=$WATCHED
		usleep 200000
		$RMMOD symwatch
		i=$((i + 1))
	done
	log=$(dmesg)
	echo "stress-check: unwatched writes" >/dev/kmsg
	usleep 500000
	touch /tmp/stop_writing
	wait
	eq "$(cat $TARGET_SYSFS/refcnt)" 0 "exporter refcount after the cycles"
	$RMMOD symwatch_target
	changed=$(echo "$log" | grep -c "$WATCHED value is changed\$" || true)
	closed=$(echo "$log" | grep -c "Dump stack from sample_hbp_handler\$" || true)
	echo "$i cycles, $changed hits in $(($(now) - start)) s"
	[ "$changed" -gt 0 ] || die "no write was logged"
	eq "$closed" "$changed" "finished dumps"
	if dmesg | sed -n '/stress-check: unwatched writes$/,$p' | grep -E 'value is changed|Dump stack from'; then
		die "writes were logged after the last unload"
	fi
}

# batch VERB [ARGS] [FIRST]: an ip batch file with one line per stress link,
# from link FIRST (default 0) on.
batch() {
	awk -v n="$link_count" -v verb="$1" -v args="$2" -v first="${3:-0}" \
		'BEGIN { for (i = first; i < n; i++) print "link " verb " s" i " " args }'
}
stress_links() { ls /sys/class/net | grep -c '^s[0-9]' || true; }
# Lets freed memory go back: dentry and inode caches dropped, then time for
# the RCU callbacks that free them.
settle() {
	echo 3 >/proc/sys/vm/drop_caches
	sleep 1
	echo 3 >/proc/sys/vm/drop_caches
	sleep 1
}
meminfo_kb() { awk -v key="$1:" '$1 == key { print $2 }' /proc/meminfo; }
memory() { echo "slab $(meminfo_kb Slab) kB, percpu $(meminfo_kb Percpu) kB $1"; }

# slab_growth_below LIMIT_KB BASE_KB WHAT: slab use now exceeds BASE_KB by
# less than LIMIT_KB.
slab_growth_below() {
	local growth=$(($(meminfo_kb Slab) - $2))
	echo "slab grew by $growth kB over $3"
	[ "$growth" -lt "$1" ] || die "slab grew by $growth kB over $3 (limit $1 kB)"
}

# A thousand links made and deleted one request each, then a thousand made,
# brought up, half deleted and the rest left for the unload. Neither round may
# leave memory behind: a device holds over 100 kB of slab here, and its
# net_device alone several kB, so a limit of 1 kB per link catches a leak of
# either over the 500 devices of a path. The allocator's own ups and downs
# stay well below 1 MB, the least limit taken (so a scaled-down run cannot
# tell a small leak).
t_dummy_links() {
	local start k slab_before slab_warm half=$((link_count / 2)) limit=$link_count
	[ "$limit" -ge 1000 ] || limit=1000
	start=$(now)
	$INSMOD "$DUMMY" numdummies=0
	batch add "type dummy" >/tmp/add.batch
	batch del >/tmp/del.batch
	batch set up >/tmp/up.batch
	batch del "" $half >/tmp/del_half.batch
	settle
	slab_before=$(meminfo_kb Slab)
	memory "before"
	$IP -batch /tmp/add.batch
	eq "$(stress_links)" "$link_count" "links after the batch"
	# A few the ordinary way, one request each, with addresses of their own.
	for k in 1 2 3 4 5; do
		$IP link add addr$k address 02:00:5e:10:00:0$k type dummy
		eq "$(sysfs_net addr$k address)" 02:00:5e:10:00:0$k "address of addr$k"
		eq "$(sysfs_net addr$k addr_assign_type)" 3 "addr_assign_type of addr$k"
	done
	fails_with "Cannot assign requested address" $IP link add bad0 address 01:00:5e:10:00:01 type dummy
	fails_with "Invalid argument" $IP link add bad0 address 02:00:5e:10:00 type dummy
	[ ! -e /sys/class/net/bad0 ] || die "a refused link exists"
	$IP -batch /tmp/del.batch
	for k in 1 2 3 4 5; do
		$IP link del addr$k
	done
	eq "$(links)" "" "devices after deleting them all"
	settle
	slab_warm=$(meminfo_kb Slab)
	memory "after the first round"
	slab_growth_below $limit "$slab_before" "the first round"

	$IP -batch /tmp/add.batch
	$IP -batch /tmp/up.batch
	eq "$(stress_links)" "$link_count" "links in the second round"
	eq "$(sysfs_net s$((link_count - 1)) operstate)" unknown "state of the last link"
	$IP -batch /tmp/del_half.batch
	eq "$(stress_links)" "$half" "links after deleting half"
	$RMMOD dummy
	eq "$(links)" "" "devices after unloading with $half links"
	module_loaded dummy && die "dummy still loaded"
	settle
	memory "after the second round"
	slab_growth_below $limit "$slab_warm" "the second round"
	echo "two rounds of $link_count links in $(($(now) - start)) s"
}

# field NAME LINE: the number after NAME in a udp_spray line.
field() { echo "$2" | awk -v name="$1" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }'; }

# Every CPU sends at once for some seconds while the counters are read all
# along; the totals must match what the senders saw succeed, exactly.
t_tx_all_cpus() {
	local cpus last value readings=0 pid out total line
	cpus=$(grep -c ^processor /proc/cpuinfo)
	[ "$cpus" -ge 2 ] || die "only $cpus cpu"
	$INSMOD "$DUMMY"
	$IP link set dummy0 up
	$IP addr add 192.0.2.1/24 dev dummy0
	eq "$(counter dummy0 tx_packets)" 0 "tx_packets before sending"
	udp_spray 192.0.2.2 9 "$seconds" 1400 >/tmp/spray.out &
	pid=$!
	last=0
	while kill -0 $pid 2>/dev/null; do
		value=$(counter dummy0 tx_packets)
		[ "$value" -ge "$last" ] || die "tx_packets went back from $last to $value"
		last=$value
		readings=$((readings + 1))
		usleep 100000
	done
	wait $pid || die "udp_spray failed: $(cat /tmp/spray.out)"
	out=$(cat /tmp/spray.out)
	echo "$out"
	echo "$readings readings while sending"
	eq "$(echo "$out" | grep -c '^cpu ')" "$cpus" "senders"
	echo "$out" | grep '^cpu ' | while read -r line; do
		[ "$(field packets "$line")" -gt 0 ] || die "a sender sent nothing: $line"
	done
	total=$(echo "$out" | grep '^total ')
	eq "$(field errors "$total")" 0 "send errors"
	eq "$(counter dummy0 tx_packets)" "$(field packets "$total")" "tx_packets"
	eq "$(counter dummy0 tx_bytes)" "$(field bytes "$total")" "tx_bytes"
	for name in rx_packets rx_bytes rx_errors rx_dropped tx_errors tx_dropped; do
		eq "$(counter dummy0 $name)" 0 "$name"
	done
	$RMMOD dummy
}

# Devices deleted and the module unloaded while every CPU transmits through
# them: both go cleanly, the senders see the route vanish, and the module
# loads again.
# carries DEV: the device's transmit counter moves within a tenth of a second.
carries() {
	local before
	before=$(counter "$1" tx_packets)
	usleep 100000
	[ "$(counter "$1" tx_packets)" -gt "$before" ]
}

t_unload_under_traffic() {
	local first second out
	$INSMOD "$DUMMY" numdummies=2
	$IP link set dummy0 up
	$IP link set dummy1 up
	$IP addr add 192.0.2.1/24 dev dummy0
	$IP addr add 198.51.100.1/24 dev dummy1
	# The senders run well past the removals, which a loaded emulator may slow
	# down by seconds; the removals start once both devices carry traffic.
	udp_spray 192.0.2.2 9 12 200 >/tmp/spray0.out &
	first=$!
	udp_spray 198.51.100.2 9 12 200 >/tmp/spray1.out &
	second=$!
	wait_until 10 carries dummy0
	wait_until 10 carries dummy1
	$IP link del dummy1
	wait_until 10 carries dummy0
	$RMMOD dummy
	wait $first || die "udp_spray failed: $(cat /tmp/spray0.out)"
	wait $second || die "udp_spray failed: $(cat /tmp/spray1.out)"
	for out in /tmp/spray0.out /tmp/spray1.out; do
		cat $out
		total=$(grep '^total ' $out)
		[ "$(field packets "$total")" -gt 0 ] || die "nothing was sent before the removal"
		[ "$(field errors "$total")" -gt 0 ] || die "sending went on after the removal"
		grep -q "first_error Network is unreachable" $out || die "unexpected send error"
	done
	eq "$(links)" "" "devices after the unload"
	module_loaded dummy && die "dummy still loaded"
	$INSMOD "$DUMMY"
	eq "$(links)" dummy0 "devices after loading again"
	$RMMOD dummy
}

check stress_debug_facilities t_debug_facilities
check stress_dummy_cycles t_dummy_cycles
check stress_symwatch_cycles t_symwatch_cycles
check stress_symwatch_under_writes t_symwatch_under_writes
check stress_dummy_links t_dummy_links
check stress_tx_all_cpus t_tx_all_cpus
check stress_unload_under_traffic t_unload_under_traffic

# Inside the benchmark VM: packets per second through a dummy device against a
# like-for-like baseline, from one sending CPU up to all of them.
#
# The baseline is the same sender into a route over a second dummy device whose
# egress hook drops every packet (a clsact classifier matching all with the drop
# action): the datagram is built, routed and handed to the device's transmit
# path exactly as for dummy0, and freed just before the driver would see it. So
# dummy/baseline is the cost of the driver's own transmit work, and the ratio of
# N senders to one shows whether that work keeps CPUs apart.
#
# Kernel parameters: bench_seconds (per measurement, default 3), bench_rounds
# (default 3), bench_size (UDP payload bytes, default 64).

seconds=${bench_seconds:-3}
rounds=${bench_rounds:-3}
size=${bench_size:-64}
cpus=$(grep -c ^processor /proc/cpuinfo)
TC=/opt/host/bin/tc

$INSMOD "$MODULES/dummy.ko" numdummies=2
for m in sch_ingress cls_matchall act_gact; do
	/sbin/modprobe $m || echo "bench: cannot load $m"
done
$IP link set dummy0 up
$IP addr add 192.0.2.1/24 dev dummy0
$IP link set dummy1 up
$IP addr add 198.51.100.1/24 dev dummy1
$TC qdisc add dev dummy1 clsact
$TC filter add dev dummy1 egress matchall action drop
DUMMY_DEST=192.0.2.2
BASELINE_DEST=198.51.100.2

# measure THREADS: sets dummy and baseline to the best packets per second of
# the rounds; each round measures both, one after the other, so that drift of
# the host hits both alike.
pps_of() { udp_flood "$1" "$seconds" "$2" "$size" | sed -n 's/^pps //p'; }
measure() {
	local round=0 pps
	dummy=0
	baseline=0
	while [ $round -lt "$rounds" ]; do
		pps=$(pps_of $DUMMY_DEST "$1")
		[ "${pps:-0}" -gt "$dummy" ] && dummy=$pps
		pps=$(pps_of $BASELINE_DEST "$1")
		[ "${pps:-0}" -gt "$baseline" ] && baseline=$pps
		round=$((round + 1))
	done
}

ratio() {
	awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

counter() { sysfs_net "$1" "statistics/$2"; }

# The counters see every packet the sender handed to the device.
t_counts_match() {
	before=$(counter dummy0 tx_packets)
	total=$(udp_flood $DUMMY_DEST 1 2 "$size" | sed -n 's/^total //p')
	after=$(counter dummy0 tx_packets)
	eq $((after - before)) "$total" "tx_packets against packets sent"
}

# The baseline device's driver never sees a packet: the egress hook drops them all.
t_baseline_drops_all() {
	before=$(counter dummy1 tx_packets)
	out=$(udp_flood $BASELINE_DEST 1 1 "$size")
	sends=$(echo "$out" | sed -n 's/^total //p')
	[ "$sends" -gt 0 ] || die "no sends: $out"
	eq "$(counter dummy1 tx_packets)" "$before" "dummy1 tx_packets behind the drop"
	$TC -s filter show dev dummy1 egress | grep -qE 'dropped [1-9]' ||
		die "the egress filter dropped nothing: $($TC -s filter show dev dummy1 egress)"
}

check bench_counts_match t_counts_match
check bench_baseline_drops_all t_baseline_drops_all

# The emulator translates the send path on first use: warm both paths on every CPU.
udp_flood $DUMMY_DEST 1 "$cpus" "$size" >/dev/null
udp_flood $BASELINE_DEST 1 "$cpus" "$size" >/dev/null
echo "bench: kernel $(uname -r), ${seconds}s per run, best of $rounds, $size-byte UDP payloads, $cpus CPUs"
senders=1
while [ $senders -le "$cpus" ]; do
	measure $senders
	[ $senders -eq 1 ] && { dummy_1=$dummy; baseline_1=$baseline; }
	echo "bench: $senders sender(s): dummy0 $dummy pps, egress-drop baseline $baseline pps," \
		"dummy/baseline $(ratio "$dummy" "$baseline") (target >= 0.90)," \
		"dummy scaling $(ratio "$dummy" "$dummy_1")x (target >= $(awk -v n=$senders 'BEGIN { printf "%.2f", 0.9 * n }')x)," \
		"baseline scaling $(ratio "$baseline" "$baseline_1")x"
	senders=$((senders + 1))
done

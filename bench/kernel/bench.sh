# Inside the benchmark VM: packets per second through a dummy device against
# the same sender into a blackhole route (the kernel's discard path without a
# device), from one and from two sending CPUs. Kernel parameters:
# bench_seconds (per measurement, default 3), bench_rounds (default 3),
# bench_size (UDP payload bytes, default 64).

seconds=${bench_seconds:-3}
rounds=${bench_rounds:-3}
size=${bench_size:-64}

$INSMOD "$MODULES/dummy.ko"
$IP link set dummy0 up
$IP addr add 192.0.2.1/24 dev dummy0
$IP route add blackhole 198.51.100.0/24
DUMMY_DEST=192.0.2.2
BLACKHOLE_DEST=198.51.100.1

# measure DEST THREADS: prints the best packets per second of the rounds.
measure() {
	local best=0 round=0 pps
	while [ $round -lt "$rounds" ]; do
		pps=$(udp_flood "$1" "$seconds" "$2" "$size" | sed -n 's/^pps //p')
		[ "${pps:-0}" -gt "$best" ] && best=$pps
		round=$((round + 1))
	done
	echo "$best"
}

ratio() {
	awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

# The counters see every packet the sender handed to the device.
t_counts_match() {
	before=$(cat /sys/class/net/dummy0/statistics/tx_packets)
	total=$(udp_flood $DUMMY_DEST 1 2 "$size" | sed -n 's/^total //p')
	after=$(cat /sys/class/net/dummy0/statistics/tx_packets)
	eq $((after - before)) "$total" "tx_packets against packets sent"
}

# Ordinary routes refuse nothing; the blackhole refuses everything.
t_errors_as_expected() {
	udp_flood $DUMMY_DEST 1 1 "$size" | grep -q "errors 0$" || die "sends through dummy0 failed"
	out=$(udp_flood $BLACKHOLE_DEST 1 1 "$size")
	sends=$(echo "$out" | sed -n 's/^thread 0 sends \([0-9]*\) .*/\1/p')
	echo "$out" | grep -q "errors $sends$" || die "blackhole accepted packets: $out"
}

check bench_counts_match t_counts_match
check bench_errors_as_expected t_errors_as_expected

echo "bench: ${seconds}s per run, best of $rounds, $size-byte UDP payloads, $(grep -c ^processor /proc/cpuinfo) CPUs"
for senders in 1 2; do
	# Interleaved so that drift of the host hits both alike.
	dummy=$(measure $DUMMY_DEST $senders)
	blackhole=$(measure $BLACKHOLE_DEST $senders)
	eval "dummy_$senders=$dummy"
	echo "bench: $senders sender(s): dummy0 $dummy pps, blackhole route $blackhole pps, dummy/blackhole $(ratio "$dummy" "$blackhole")"
done
echo "bench: dummy0 with 2 senders / 1 sender: $(ratio "$dummy_2" "$dummy_1")"

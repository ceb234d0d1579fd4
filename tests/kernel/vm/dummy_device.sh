# Checks of one dummy device at work: its flags and address, address rules at
# creation, carrier, counters, transmit timestamps and ethtool.

after_each=reset_module
reset_module() {
	unload dummy
	$INSMOD "$MODULES/dummy.ko"
}
$INSMOD "$MODULES/dummy.ko"

# Flags are reported in hex by sysfs.
has_flag() { [ $(($(sysfs_net "$1" flags) & $2)) -ne 0 ]; }

t_new_device() {
	$IP link add fresh0 type dummy
	for dev in dummy0 fresh0; do
		has_flag $dev 0x80 || die "$dev: IFF_NOARP is not set"
		has_flag $dev 0x1000 && die "$dev: IFF_MULTICAST is set"
		eq "$(sysfs_net $dev addr_assign_type)" 1 "$dev: addr_assign_type"
		eq "$(sysfs_net $dev type)" 1 "$dev: link type (Ethernet)"
		addr=$(sysfs_net $dev address)
		first=$((0x${addr%%:*}))
		[ $((first & 1)) -eq 0 ] || die "$dev: address $addr is multicast"
		[ $((first & 2)) -eq 2 ] || die "$dev: address $addr is not locally administered"
		[ "$addr" != "02:00:00:00:00:00" ] || die "$dev: address is not random"
		# No MTU bounds of its own: the core reports 0 for both.
		$IP -d link show $dev | grep -q "minmtu 0 maxmtu 0" ||
			die "$dev: MTU bounds: $($IP -d link show $dev)"
		$IP link set $dev up
		$IP link show $dev | grep -q "qdisc noqueue" ||
			die "$dev: has a queue: $($IP link show $dev)"
	done
	[ "$(sysfs_net dummy0 address)" != "$(sysfs_net fresh0 address)" ] ||
		die "two devices share an address"
}

# Ethernet limits the MTU to 68..1500; a dummy device takes values outside.
t_mtu_unbounded() {
	for mtu in 9000 65535 60 1500; do
		$IP link set dummy0 mtu $mtu
		eq "$(sysfs_net dummy0 mtu)" $mtu "MTU"
	done
}

t_create_address_rules() {
	fails_with "Invalid argument" $IP link add bad0 address 02:00:00:00:01 type dummy
	fails_with "Invalid argument" $IP link add bad0 address 02:00:00:00:00:01:02 type dummy
	fails_with "Cannot assign requested address" $IP link add bad0 address 03:00:00:00:00:01 type dummy
	fails_with "Cannot assign requested address" $IP link add bad0 address ff:ff:ff:ff:ff:ff type dummy
	fails_with "Cannot assign requested address" $IP link add bad0 address 00:00:00:00:00:00 type dummy
	eq "$(links)" "dummy0" "devices after refused requests"
	$IP link add good0 address 02:12:34:56:78:9a type dummy
	eq "$(sysfs_net good0 address)" "02:12:34:56:78:9a" "requested address"
	eq "$(sysfs_net good0 addr_assign_type)" 3 "addr_assign_type of a set address"
}

t_live_address_change() {
	$IP link set dummy0 up
	$IP link set dummy0 address 02:aa:bb:cc:dd:ee
	eq "$(sysfs_net dummy0 address)" "02:aa:bb:cc:dd:ee" "address after change while up"
	eq "$(sysfs_net dummy0 operstate)" unknown "operational state"
	fails_with "Cannot assign requested address" $IP link set dummy0 address 01:00:5e:00:00:01
}

operstate_is() { [ "$(sysfs_net "$1" operstate)" = "$2" ]; }

t_carrier() {
	$IP link set dummy0 up
	eq "$(sysfs_net dummy0 carrier)" 1 "carrier after up"
	$IP link set dummy0 carrier off
	eq "$(sysfs_net dummy0 carrier)" 0 "carrier after carrier off"
	wait_until 5 operstate_is dummy0 down
	$IP link show dummy0 | grep -q NO-CARRIER || die "ip shows no NO-CARRIER"
	$IP link set dummy0 carrier on
	eq "$(sysfs_net dummy0 carrier)" 1 "carrier after carrier on"
	wait_until 5 operstate_is dummy0 up
}

counter() { sysfs_net "$1" "statistics/$2"; }

# Sends through a route over the device; every frame carries 14 bytes of
# Ethernet, 20 of IPv4 and 8 of UDP besides the payload.
t_counters() {
	$IP link set dummy0 up
	$IP addr add 192.0.2.1/24 dev dummy0
	before_packets=$(counter dummy0 tx_packets)
	before_bytes=$(counter dummy0 tx_bytes)
	udp_probe 192.0.2.2 9 50 100 >/dev/null
	udp_probe 192.0.2.77 9 7 1 >/dev/null
	eq $(($(counter dummy0 tx_packets) - before_packets)) 57 "tx_packets added"
	eq $(($(counter dummy0 tx_bytes) - before_bytes)) $((50 * 142 + 7 * 43)) "tx_bytes added"
	for name in rx_packets rx_bytes rx_dropped tx_dropped tx_errors; do
		eq "$(counter dummy0 $name)" 0 "$name"
	done
}

# Senders on both CPUs at once: the per-CPU counters must add up exactly.
t_counters_two_cpus() {
	$IP link set dummy0 up
	$IP addr add 192.0.2.1/24 dev dummy0
	before=$(counter dummy0 tx_packets)
	before_bytes=$(counter dummy0 tx_bytes)
	taskset -c 0 udp_probe 192.0.2.2 9 3000 10 >/dev/null &
	first=$!
	taskset -c 1 udp_probe 192.0.2.3 9 2000 10 >/dev/null &
	second=$!
	wait $first || die "sender on cpu 0 failed"
	wait $second || die "sender on cpu 1 failed"
	eq $(($(counter dummy0 tx_packets) - before)) 5000 "tx_packets from two CPUs"
	eq $(($(counter dummy0 tx_bytes) - before_bytes)) $((5000 * 52)) "tx_bytes from two CPUs"
}

t_tx_timestamps() {
	$IP link set dummy0 up
	$IP addr add 192.0.2.1/24 dev dummy0
	out=$(udp_probe -t 192.0.2.2 9 20 64)
	echo "$out" | grep -qx "timestamps 20" || die "udp_probe: $out"
}

t_ethtool_timestamping() {
	out=$($ETHTOOL -T dummy0)
	for capability in software-transmit software-receive software-system-clock; do
		echo "$out" | grep -q "$capability" || die "ethtool -T lacks $capability: $out"
	done
	echo "$out" | grep -q "PTP Hardware Clock: none" || die "ethtool -T: $out"
}

t_ethtool_features() {
	out=$($ETHTOOL -k dummy0)
	for feature in scatter-gather tx-checksum-ip-generic tcp-segmentation-offload \
		highdma tx-gre-segmentation tx-udp_tnl-segmentation; do
		echo "$out" | grep -qE "^[[:space:]]*$feature: on" || die "feature $feature is not on: $out"
	done
}

check dummy_new_device t_new_device
check dummy_mtu_unbounded t_mtu_unbounded
check dummy_create_address_rules t_create_address_rules
check dummy_live_address_change t_live_address_change
check dummy_carrier t_carrier
check dummy_counters t_counters
check dummy_counters_two_cpus t_counters_two_cpus
check dummy_tx_timestamps t_tx_timestamps
check dummy_ethtool_timestamping t_ethtool_timestamping
check dummy_ethtool_features t_ethtool_features

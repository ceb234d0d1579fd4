# Checks of loading and unloading the dummy module: how many devices a load
# makes, on-demand loading by link kind, unloading, and a failed load.

DUMMY=$MODULES/dummy.ko
after_each=unload_all
unload_all() { unload dummy netdev_veto; }

t_default_load() {
	$INSMOD "$DUMMY"
	eq "$(links)" "dummy0" "devices after a default load"
	[ ! -e /sys/module/dummy/parameters/numdummies ] ||
		die "numdummies must have no sysfs entry"
	$RMMOD dummy
	eq "$(links)" "" "devices after unload"
}

t_numdummies_three() {
	$INSMOD "$DUMMY" numdummies=3
	eq "$(links)" "dummy0 dummy1 dummy2" "devices with numdummies=3"
	$RMMOD dummy
	eq "$(links)" "" "devices after unload"
}

# No devices, but the link kind is registered: rtnetlink can still add links.
none_at_load() {
	$INSMOD "$DUMMY" numdummies="$1"
	eq "$(links)" "" "devices with numdummies=$1"
	$IP link add made0 type dummy
	$IP link add made1 type dummy
	eq "$(links)" "made0 made1" "devices added through rtnetlink"
	$IP link del made1
	eq "$(links)" "made0" "devices after deleting one"
	$RMMOD dummy
	eq "$(links)" "" "devices after unload"
}
t_numdummies_zero() { none_at_load 0; }
t_numdummies_negative() { none_at_load -1; }

# Unloading removes load-time and rtnetlink-made devices alike, and the names
# are free again afterwards.
t_unload_removes_all() {
	$INSMOD "$DUMMY" numdummies=2
	$IP link add extra0 type dummy
	$IP link add extra1 address 02:00:00:00:00:01 type dummy
	$IP link set extra0 up
	$IP addr add 192.0.2.1/24 dev extra0
	eq "$(links)" "dummy0 dummy1 extra0 extra1" "devices before unload"
	$RMMOD dummy
	eq "$(links)" "" "devices after unload"
	module_loaded dummy && die "module still loaded"
	$INSMOD "$DUMMY" numdummies=0
	$IP link add extra0 type dummy
	$RMMOD dummy
}

# A request for a link of kind "dummy" loads the module through its alias.
t_loads_on_demand() {
	module_loaded dummy && die "dummy loaded before the check"
	$IP link add auto0 type dummy
	module_loaded dummy || die "dummy was not loaded on demand"
	eq "$(links)" "auto0 dummy0" "devices after loading on demand"
	$RMMOD dummy
	eq "$(links)" "" "devices after unload"
}

# When registering one of the load-time devices fails, the load fails with
# that error and the devices made before it are gone again.
t_failed_registration() {
	$INSMOD "$MODULES/netdev_veto.ko" name=dummy1
	fails_with "Device or resource busy" $INSMOD "$DUMMY" numdummies=3
	module_loaded dummy && die "dummy stayed loaded after a failed load"
	eq "$(links)" "" "devices after the failed load"
	dmesg | grep -q "netdev_veto: refusing dummy1" || die "the veto never ran"
	$RMMOD netdev_veto
	# Nothing was left registered: the same load now succeeds.
	$INSMOD "$DUMMY" numdummies=3
	eq "$(links)" "dummy0 dummy1 dummy2" "devices after loading again"
	$RMMOD dummy
}

# Making a device through rtnetlink fails cleanly too, and leaves the module
# usable.
t_failed_rtnetlink_registration() {
	$INSMOD "$MODULES/netdev_veto.ko" name=veto0
	$INSMOD "$DUMMY" numdummies=0
	fails_with "Device or resource busy" $IP link add veto0 type dummy
	$IP link add fine0 type dummy
	eq "$(links)" "fine0" "devices after a refused link"
	$RMMOD dummy
	$RMMOD netdev_veto
}

# Load-time devices take the lowest free numbers: with another device already
# called dummy0 (lo, renamed), a load of two makes dummy1 and dummy2.
t_names_skip_taken() {
	$IP link set lo down
	$IP link set lo name dummy0
	$INSMOD "$DUMMY" numdummies=2
	eq "$(links)" "dummy0 dummy1 dummy2" "devices beside a taken name"
	eq "$(sysfs_net dummy0 type)" 772 "the renamed loopback keeps its name"
	eq "$(sysfs_net dummy1 type)" 1 "dummy1 is Ethernet"
	$RMMOD dummy
	eq "$(links)" "dummy0" "devices after unload"
}
restore_lo() {
	if [ -e /sys/class/net/dummy0 ] && [ "$(sysfs_net dummy0 type)" = 772 ]; then
		$IP link set dummy0 name lo
	fi
	$IP link set lo up
}

check dummy_default_load t_default_load
check dummy_numdummies_three t_numdummies_three
check dummy_numdummies_zero t_numdummies_zero
check dummy_numdummies_negative t_numdummies_negative
check dummy_unload_removes_all t_unload_removes_all
check dummy_loads_on_demand t_loads_on_demand
check dummy_failed_registration t_failed_registration
check dummy_failed_rtnetlink_registration t_failed_rtnetlink_registration
check dummy_names_skip_taken t_names_skip_taken
restore_lo

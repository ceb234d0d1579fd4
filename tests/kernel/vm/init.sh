#!/bin/busybox sh
# /init of the test VM: mounts the kernel's file systems, runs the check script
# named by the kernel parameter vmtest=NAME (/tests/NAME.sh) and reports through
# the debug exit port whether every check passed.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/opt/test/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# The checks count every packet a device sends: keep IPv6 from adding its own.
echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6 2>/dev/null
echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6 2>/dev/null
/opt/host/bin/ip link set lo up
echo "vm: $(uname -r), $(grep -c ^processor /proc/cpuinfo) cpus, running $vmtest"

result=0x2b
if [ -f "/tests/$vmtest.sh" ]; then
	. /tests/lib.sh
	. "/tests/$vmtest.sh"
	finish && result=0x2a
else
	echo "vm: no check script /tests/$vmtest.sh"
fi
/opt/test/bin/vm_exit "$result"
poweroff -f

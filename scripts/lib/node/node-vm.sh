# shellcheck shell=bash
# Shared by the node demo, the node system test and the node benchmark: the private
# network the node lives in, the discovery listener outside it and the emulator's
# command line. Sourced, not run.
#
# The whole network is one network namespace of the calling script's own: a tap
# device there is the node's wire, the host end has the listener's address, and
# nothing is routed anywhere else.

node_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
node_build=${ONDRELA_BUILD_DIR:-$node_top/build}
node_cache=$node_build/node
node_kernel_cache=$node_build/kernel-6.12
readonly node_host_address=10.77.0.1
readonly node_address=10.77.0.2/24
readonly node_port=3001
readonly node_tap=node0

# node_private_network "$0" "$@": re-runs the calling script in a new network
# namespace (once), then brings up the tap device there. Call it after node_prepare:
# a missing base or kernel package is fetched from the archive, the namespace has no way out.
node_private_network() {
	if [ "${ONDRELA_NODE_NETNS:-}" != 1 ]; then
		exec unshare --net env ONDRELA_NODE_NETNS=1 bash "$@"
	fi
	unset ONDRELA_NODE_NETNS
	ip link set lo up
	ip tuntap add dev "$node_tap" mode tap
	ip address add "$node_host_address/24" dev "$node_tap"
	ip link set "$node_tap" up
}

# node_prepare: the image (built or reused) and the listener program; sets node_image.
node_prepare() {
	[ -f "$node_kernel_cache/kernel.env" ] ||
		{ echo "no prepared kernel in $node_kernel_cache: run bash scripts/setup-tests.sh first" >&2; return 1; }
	# shellcheck disable=SC1091
	. "$node_kernel_cache/kernel.env"
	"$node_top/scripts/lib/node/base-rootfs.sh" "$node_cache" "$node_kernel_cache"
	node_image=$("$node_top/scripts/lib/node/build-image.sh" "$node_cache" "$node_kernel_cache")
	node_listener=$node_cache/discovery-listener
	local source=$node_top/tests/node/discovery_listener.c
	if [ ! -x "$node_listener" ] || [ "$source" -nt "$node_listener" ]; then
		# Scenarios run side by side: build to a name of our own, then rename.
		gcc -Wall -Wextra -Werror -O2 -o "$node_listener.$$" "$source"
		mv -f "$node_listener.$$" "$node_listener"
	fi
}

# node_start_listener LOG: the discovery endpoint, in the background; sets node_listener_pid.
node_start_listener() {
	rm -f "$1" "$1".*
	"$node_listener" "$node_host_address" "$node_port" "$1" &
	node_listener_pid=$!
}

# node_qemu_command KERNEL_WORD...: fills node_qemu with the emulator's command line
# (without its serial line). Software emulation on one host thread: the threaded
# variant crashed now and then under load.
node_qemu_command() {
	node_qemu=("$QEMU" -accel tcg,thread=single -cpu qemu64 -smp "${ONDRELA_NODE_CPUS:-2}" -m 1024
		-nodefaults -no-user-config -no-reboot
		-kernel "$KERNEL_IMAGE" -initrd "$node_image"
		-append "console=tty1 console=ttyS0 quiet panic=-1 net.ifnames=0 vorn.simulate.address=$node_address vorn.simulate.gateway=$node_host_address vorn.simulate.port=$node_port $*"
		-device VGA -display none
		-netdev "tap,id=net0,ifname=$node_tap,script=no,downscript=no"
		-device virtio-net-pci,netdev=net0,mac=52:54:00:77:00:02)
}

# shellcheck shell=bash
# Shared by the node demo, the node system test and the node benchmark: the private
# network the nodes live in, the discovery listener outside them and the emulator's
# command line. Sourced, not run.
#
# The whole network is one network namespace of the calling script's own: a bridge
# there is the rack's switch, each node's tap device one port of it, and the bridge
# itself holds the boot server's and the listener's address; nothing is routed
# anywhere else.

node_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
node_build=${ONDRELA_BUILD_DIR:-$node_top/build}
node_cache=$node_build/node
node_kernel_cache=$node_build/kernel-6.12
readonly node_host_address=10.77.0.1
readonly node_port=3001
readonly node_bridge=rack0
# The static boot's address (vorn.simulate.network=static); DHCP leases come from the
# boot server's range.
readonly node_static_address=10.77.0.2/24
readonly node_static_words="vorn.simulate.network=static vorn.simulate.address=$node_static_address vorn.simulate.gateway=$node_host_address"
readonly node_uefi_code=/usr/share/OVMF/OVMF_CODE_4M.fd node_uefi_vars=/usr/share/OVMF/OVMF_VARS_4M.fd
readonly node_uefi_secure_code=/usr/share/OVMF/OVMF_CODE_4M.secboot.fd
# The kernel words every node of the rack gets; the verified boot signs them into its image.
readonly node_rack_words="console=tty1 quiet panic=-1 net.ifnames=0 vorn.simulate.port=$node_port"
# The serial console's word, at the line's speed (node_baud), which a run chooses: each
# node gets it after the rack's words (the last console is the kernel's /dev/console).
node_serial_console_word() { echo "console=ttyS0,${node_baud:-115200}n8"; }
# shellcheck source=scripts/lib/node/boot-server.sh
. "$node_top/scripts/lib/node/boot-server.sh"
# shellcheck source=scripts/lib/node/bmc.sh
. "$node_top/scripts/lib/node/bmc.sh"
# shellcheck source=scripts/lib/node/console-server.sh
. "$node_top/scripts/lib/node/console-server.sh"

# node_private_network "$0" "$@": re-runs the calling script in a new network
# namespace (once), then brings up the bridge there. Call it after node_prepare:
# a missing base or kernel package is fetched from the archive, the namespace has no way out.
node_private_network() {
	if [ "${ONDRELA_NODE_NETNS:-}" != 1 ]; then
		exec unshare --net env ONDRELA_NODE_NETNS=1 bash "$@"
	fi
	unset ONDRELA_NODE_NETNS
	ip link set lo up
	ip link add "$node_bridge" type bridge
	ip address add "$node_host_address/24" dev "$node_bridge"
	# A unique local prefix for the boot server's router advertisements (boot-server.sh),
	# which the bridge itself must not take as its own.
	sysctl -q -w "net.ipv6.conf.$node_bridge.accept_ra=0" "net.ipv6.conf.$node_bridge.autoconf=0"
	ip -6 address add fd77::1/64 dev "$node_bridge" nodad
	ip link set "$node_bridge" up
}

# node_prepared_network SCRIPT ARGS...: the image ready (built, and any package
# fetched, before the private network is entered: it has no way out), then SCRIPT re-run
# with ARGS in its private network, where the image is found again.
node_prepared_network() {
	[ "${ONDRELA_NODE_NETNS:-}" = 1 ] || node_prepare >/dev/null
	node_private_network "$@"
	node_prepare >/dev/null
}

# node_mac INDEX and node_tap INDEX: the MAC and the switch port of the rack's node INDEX.
node_mac() { printf '52:54:00:77:00:%02x' $(($1 + 2)); }
node_tap() { echo "node$1"; }
# node_serial INDEX and node_uuid INDEX: the node's identity, in its firmware tables
# (which the console and the discovery packet read) and its BMC's FRU alike.
node_serial() { printf 'OND-RACK-%04d' $(($1 + 1)); }
node_uuid() { printf '0d7e1a00-0000-4000-8000-%012x' $(($1 + 1)); }

# node_prepare: the image (built or reused), the listener and the line relay; sets
# node_image, node_listener and node_relay. The image is the tests' (root agent, shell
# open on the locked root) unless node_image_kind says demo (root's password, no agent:
# node_root_password_file).
node_prepare() {
	[ -f "$node_kernel_cache/kernel.env" ] ||
		{ echo "no prepared kernel in $node_kernel_cache: run bash scripts/setup-tests.sh first" >&2; return 1; }
	# shellcheck disable=SC1091
	. "$node_kernel_cache/kernel.env"
	"$node_top/scripts/lib/node/base-rootfs.sh" "$node_cache" "$node_kernel_cache"
	node_image=$("$node_top/scripts/lib/node/build-image.sh" "$node_cache" "$node_kernel_cache" "${node_image_kind:-test}")
	node_listener=$node_cache/discovery-listener
	node_relay=$node_cache/line-relay
	node_built_program "$node_top/tests/node/discovery_listener.c" "$node_listener"
	node_built_program "$node_top/scripts/lib/node/line_relay.c" "$node_relay"
}

# node_built_program SOURCE PROGRAM: PROGRAM compiled from SOURCE unless it is current.
node_built_program() {
	local source=$1 program=$2
	if [ ! -x "$program" ] || [ "$source" -nt "$program" ]; then
		# Scenarios run side by side: build to a name of our own, then rename.
		gcc -Wall -Wextra -Werror -O2 -o "$program.$$" "$source"
		mv -f "$program.$$" "$program"
	fi
}

# node_root_password_file: where the demo image's root password is kept (finish-image.sh).
node_root_password_file() { echo "${ONDRELA_ROOT_PASSWORD_FILE:-$node_cache/root-password}"; }

# node_start_listener LOG: the discovery endpoint, in the background; sets node_listener_pid.
node_start_listener() {
	rm -f "$1" "$1".*
	"$node_listener" "$node_host_address" "$node_port" "$1" &
	node_listener_pid=$!
}

# node_qemu_command INDEX BOOT KERNEL_WORD...: fills node_qemu with the emulator's
# command line for the rack's node INDEX (without its serial line), and plugs its tap
# device into the bridge. BOOT is how it boots:
#   bios  SeaBIOS, the network card's iPXE ROM, the boot server's script (the default of
#         real nodes: boot_server_start first; the node's script is written here)
#   uefi  the same under UEFI firmware (OVMF)
#   kernel  the emulator loads kernel and image itself, for checks where the boot path
#         is not the point (no firmware or download to wait for)
#   verified  Secure Boot firmware holding the rack's keys fetches the signed unified
#         image by its own HTTP boot (node_verified_qemu)
# node_card_mac, set for the call, gives the card another MAC than the node's own (two
# cards with one MAC, as a rack with a cloned or mistyped MAC has them).
# Software emulation on one host thread: the threaded variant crashed now and then under load.
node_qemu_command() {
	local index=$1 boot=$2 mac tap
	shift 2
	mac=${node_card_mac:-$(node_mac "$index")}
	tap=$(node_tap "$index")
	# The serial line's speed as a real node's boot loader gives it (node_baud, 115200 by
	# default): the kernel's console, and after it the console's terminal, run at it.
	local words="$node_rack_words $(node_serial_console_word) $*"
	ip link show "$tap" >/dev/null 2>&1 || {
		ip tuntap add dev "$tap" mode tap
		ip link set "$tap" master "$node_bridge" up
	}
	node_qemu=("$QEMU" -accel tcg,thread=single -cpu qemu64 -smp "${ONDRELA_NODE_CPUS:-2}" -m 1024
		-nodefaults -no-user-config -no-reboot -device VGA -display none
		-netdev "tap,id=net0,ifname=$tap,script=no,downscript=no"
		-smbios "type=1,manufacturer=Ondrela example rack,product=Example node,serial=$(node_serial "$index"),uuid=$(node_uuid "$index")")
	case $boot in
	kernel)
		node_qemu+=(-kernel "$KERNEL_IMAGE" -initrd "$node_image" -append "$words"
			-device "virtio-net-pci,netdev=net0,mac=$mac") ;;
	bios | uefi)
		# shellcheck disable=SC2086
		boot_server_add_node "$mac" $words || return 1
		if [ "$boot" = uefi ]; then
			# Each node keeps its own firmware variables, as each machine has its own flash.
			cp "$node_uefi_vars" "$boot_server_dir/uefi-vars-$index.fd"
			node_qemu+=(-drive "if=pflash,unit=0,format=raw,readonly=on,file=$node_uefi_code"
				-drive "if=pflash,unit=1,format=raw,file=$boot_server_dir/uefi-vars-$index.fd")
		else
			# SeaBIOS's serial console, so the firmware's and the boot ROM's messages reach
			# ttyS0 as UEFI's do: its I/O port (ttyS0's) as a little-endian integer.
			printf '\xf8\x03' >"$boot_server_dir/sercon-port"
			node_qemu+=(-fw_cfg "name=etc/sercon-port,file=$boot_server_dir/sercon-port")
		fi
		node_qemu+=(-boot order=n -device "virtio-net-pci,netdev=net0,mac=$mac,bootindex=1") ;;
	verified)
		node_verified_qemu "$index" "$mac" "$(node_serial_console_word)" "$@" || return 1 ;;
	*)
		echo "node: no boot '$boot' (bios, uefi, verified or kernel)" >&2
		return 1 ;;
	esac
}

# node_stop_group PID: ends the process group PID leads (started with setsid): TERM,
# and KILL for what still runs after ten seconds; then reaps PID.
node_stop_group() {
	local pid=$1
	[ -n "$pid" ] || return 0
	kill -TERM -- "-$pid" 2>/dev/null || true
	local deadline=$(($(date +%s) + 10))
	while kill -0 -- "-$pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.1; done
	kill -KILL -- "-$pid" 2>/dev/null || true
	wait "$pid" 2>/dev/null || true
}

# node_signed_image: the rack's signed unified image (built or reused); prints its path.
node_signed_image() {
	# shellcheck disable=SC2086 # the rack's words, one argument each
	"$node_top/scripts/lib/node/verified-boot.sh" "$node_image" "$node_kernel_cache" "$node_cache/node.efi" $node_rack_words
}

# node_verified_qemu INDEX MAC WORD...: the verified boot's part of node_qemu. The
# Secure Boot firmware needs the q35 machine with SMM, which the host's KVM lacks here:
# it runs emulated like every node. The firmware's PXE is off (its attempts cost a
# minute before HTTP boot), as is the card's option ROM (the firmware's own driver
# runs the card). The node's own words go into its SMBIOS OEM strings, which the
# hypervisor sets and the network cannot: the signed image's stub appends them to the
# rack's words it carries. A comma is doubled for the emulator's option syntax.
node_verified_qemu() {
	local index=$1 mac=$2 image vars
	shift 2
	image=$(node_signed_image) || return 1
	boot_server_add_verified_node "$mac" "$image" || return 1
	vars=$boot_server_dir/uefi-vars-$index.fd
	cp "$node_build/rack-keys/uefi-vars.fd" "$vars"
	local words="BOOTIF=01-${mac//:/-} vornd=$node_host_address:$node_port $*"
	# shellcheck disable=SC2054 # the commas are the emulator's
	node_qemu+=(-machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on
		-drive "if=pflash,unit=0,format=raw,readonly=on,file=$node_uefi_secure_code"
		-drive "if=pflash,unit=1,format=raw,file=$vars"
		-fw_cfg name=opt/org.tianocore/IPv4PXESupport,string=n -fw_cfg name=opt/org.tianocore/IPv6PXESupport,string=n
		-smbios "type=11,value=io.systemd.stub.kernel-cmdline-extra=${words//,/,,}"
		-boot order=n -device "virtio-net-pci,netdev=net0,mac=$mac,romfile=,bootindex=1"
		# A refused image leaves the node to its BMC, which resets it: the firmware starts
		# again. So does a panic (panic=-1) on this path, as on a real node.
		-action reboot=reset)
}

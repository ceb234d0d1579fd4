# shellcheck shell=bash
# A BMC for each node of the rack, as lights-out racks have: the IPMI simulator serves
# the operator on the rack's management network (serial-over-LAN carries the node's
# ttyS0, chassis commands start, stop and reset the emulator, the FRU holds the node's
# serial number). The emulator is the simulator's own child (its start command), so
# power on and off are the simulator's to do. Sourced by node-vm.sh; used inside the
# rack's private network; the caller owns what is started here.
#
#   bmc_start DIR INDEX BAUD QEMU_ARG...   the node's BMC (its emulator powered on)
#   bmc_ipmitool INDEX ARG...             ipmitool against node INDEX's BMC
#   bmc_sol_command INDEX                 the shell command that attaches to its console
#   bmc_power_state INDEX                 on, off, or unreachable
#   bmc_stop INDEX                        ends the simulator and its emulator
#   bmc_stop_all                          every BMC started here

: "${node_bridge:?}" "${node_top:?}"
readonly bmc_network=10.78.0 bmc_bridge=mgmt0
readonly bmc_user=operator bmc_password=rack-lights-out
# Each node's own ports on the loopback side: the simulator's end of the emulator's
# external-BMC device, the emulator's serial line, or the slow line's relay instead.
readonly bmc_vm_port_base=9100 bmc_serial_port_base=9200 bmc_relay_port_base=9300
declare -A bmc_pids=() bmc_dirs=() bmc_relay_pids=()

bmc_address() { echo "$bmc_network.$(($1 + 10))"; }
bmc_host_address() { echo "$bmc_network.1"; }

# The management network: a switch of its own beside the nodes' one, holding every
# BMC's address and the operator's.
bmc_network_up() {
	ip link show "$bmc_bridge" >/dev/null 2>&1 && return 0
	ip link add "$bmc_bridge" type bridge
	ip address add "$(bmc_host_address)/24" dev "$bmc_bridge"
	ip link set "$bmc_bridge" up
}

# fru_field TEXT: a FRU type/length byte (8-bit ASCII) and the text, as printf escapes.
fru_field() {
	printf '\\x%02x' $((0xc0 | ${#1}))
	printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/ \([0-9a-f][0-9a-f]\)/\\x\1/g; s/ //g'
}
# fru_sum HEX_ESCAPES: the byte that makes these bytes sum to zero (FRU checksums).
fru_sum() {
	local sum=0 byte
	for byte in $(printf '%b' "$1" | od -An -v -tu1); do sum=$((sum + byte)); done
	printf '\\x%02x' $(((256 - sum % 256) % 256))
}
# fru_area REST: an area of format version 1 whose bytes after its length byte are
# REST (printf escapes), with the end-of-fields mark, padded to 8-byte blocks and
# closed by its checksum.
fru_area() {
	local rest=$1 count blocks body
	count=$(($(printf '%b' "$rest" | wc -c) + 4))
	blocks=$(((count + 7) / 8))
	body="\\x01$(printf '\\x%02x' "$blocks")$rest\\xc1"
	while [ "$count" -lt $((blocks * 8)) ]; do body+='\x00'; count=$((count + 1)); done
	printf '%s%s' "$body" "$(fru_sum "$body")"
}
# bmc_fru_image FILE INDEX: the node's FRU: a board area and a product area, both
# holding the node's serial number.
bmc_fru_image() {
	local file=$1 index=$2 serial board product header
	serial=$(node_serial "$index")
	# Board: English, manufacturing time unset, then its fields; product: English, then its.
	board=$(fru_area "\\x00\\x00\\x00\\x00$(fru_field 'Ondrela example rack')$(fru_field 'Example node board')$(fru_field "$serial")$(fru_field 'ONB-1')$(fru_field '')")
	product=$(fru_area "\\x00$(fru_field 'Ondrela example rack')$(fru_field 'Example node')$(fru_field 'ONP-1')$(fru_field '1')$(fru_field "$serial")$(fru_field '')$(fru_field '')")
	local board_blocks
	board_blocks=$(($(printf '%b' "$board" | wc -c) / 8))
	# Common header: version 1, no internal use or chassis area, board at block 1,
	# product after it, no multi-record area.
	header="\\x01\\x00\\x00\\x01$(printf '\\x%02x' $((1 + board_blocks)))\\x00\\x00"
	printf '%b' "$header$(fru_sum "$header")$board$product" >"$file"
}

# bmc_start DIR INDEX BAUD QEMU_ARG...: writes the BMC's configuration into DIR and
# starts the simulator, which powers the node on (the emulator's command line given,
# without a serial line: the BMC adds its own). Returns once the BMC answers. Neither
# the emulator's UART nor the simulator paces bytes to a baud rate: with bmc_line_rate
# set (bytes a second), a relay (line_relay.c, node_relay) between them is the line,
# counting what it passes into DIR/line.log.
bmc_start() {
	local dir=$1 index=$2 baud=$3
	shift 3
	local address vm_port sol_port serial
	address=$(bmc_address "$index")
	vm_port=$((bmc_vm_port_base + index)) sol_port=$((bmc_serial_port_base + index))
	# The emulator's serial line: a server the simulator's serial-over-LAN connects to,
	# waiting for it, so nothing of the boot is lost in the simulator's first seconds.
	serial="socket,id=serial,host=127.0.0.1,port=$sol_port,server=on,wait=on"
	bmc_network_up
	ip address add "$address/24" dev "$bmc_bridge" 2>/dev/null || true
	rm -rf "$dir"
	# The configuration holds the operator's password: the BMC's files are root's alone.
	mkdir -p "$(dirname "$dir")"
	mkdir -m 0700 "$dir"
	mkdir -p "$dir/state"
	bmc_fru_image "$dir/fru.bin" "$index"
	# The operator's password reaches ipmitool in a file of its own, never on a command line.
	(umask 077 && printf '%s\n' "$bmc_password" >"$dir/password")
	bmc_dirs[$index]=$dir
	if [ -n "${bmc_line_rate:-}" ]; then
		# The slow line instead: the relay's pipes, the simulator connecting to the relay.
		sol_port=$((bmc_relay_port_base + index))
		mkfifo "$dir/serial.in" "$dir/serial.out"
		setsid "${node_relay:?node_prepare builds the relay}" "$bmc_line_rate" 127.0.0.1 "$sol_port" "$dir/serial" "$dir/line.log" \
			</dev/null >"$dir/relay.log" 2>&1 &
		bmc_relay_pids[$index]=$!
		serial="pipe,id=serial,path=$dir/serial"
		bmc_wait_relay "$sol_port" || { cat "$dir/relay.log" >&2; return 1; }
	fi
	# The emulator as the simulator's child: the external-BMC device connects to the
	# simulator (again and again, so a BMC restart finds it). A node behind a BMC starts
	# again when reset or rebooted, as a machine does: without -no-reboot, which would
	# end the emulator, and the BMC would report a reset as power off.
	local word emulator=()
	for word in "$@"; do [ "$word" = -no-reboot ] || emulator+=("$word"); done
	{
		echo '#!/bin/sh'
		echo '# Started by the BMC on power-on; it stops what it started.'
		printf 'exec'
		printf ' %q' "${emulator[@]}" \
			-chardev "socket,id=ipmi0,host=127.0.0.1,port=$vm_port,reconnect=1" \
			-device ipmi-bmc-extern,id=bmc0,chardev=ipmi0 -device isa-ipmi-kcs,bmc=bmc0 \
			-chardev "$serial" -serial chardev:serial
		printf ' 2>>%q\n' "$dir/qemu.stderr"
	} >"$dir/power-on.sh"
	chmod +x "$dir/power-on.sh"
	cat >"$dir/lan.conf" <<-EOF
		name "node$index"
		set_working_mc 0x20
		  startlan 1
		    addr $address 623
		    priv_limit admin
		    allowed_auths_callback md5
		    allowed_auths_user md5
		    allowed_auths_operator md5
		    allowed_auths_admin md5
		    guid $(node_uuid "$index" | tr -d -)
		  endlan
		  serial 15 127.0.0.1 $vm_port codec VM
		  sol "tcp:127.0.0.1:$sol_port" $baud
		  startcmd "$dir/power-on.sh"
		  startnow true
		  poweroff_wait 20
		  kill_wait 5
		  user 2 true "$bmc_user" "$bmc_password" admin 10 md5
	EOF
	cat >"$dir/emulation" <<-EOF
		mc_setbmc 0x20
		# The chassis bit (0x80) among the device's functions: power control needs it.
		mc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02
		mc_add_fru_data 0x20 0 $(stat -c %s "$dir/fru.bin") file 0 "$dir/fru.bin"
		mc_enable 0x20
	EOF
	# A process group of its own: the simulator and the emulator it starts end together.
	setsid ipmi_sim -n -c "$dir/lan.conf" -f "$dir/emulation" -s "$dir/state" \
		</dev/null >"$dir/ipmi_sim.log" 2>&1 &
	bmc_pids[$index]=$!
	bmc_wait_answering "$index" 20 || { cat "$dir/ipmi_sim.log" >&2; bmc_stop "$index"; return 1; }
}

# bmc_ipmitool_words INDEX: ipmitool's options for node INDEX's BMC, one a line.
bmc_ipmitool_words() {
	# Cipher suite 3 (the simulator's), so ipmitool does not ask for the list first.
	printf '%s\n' -I lanplus -C 3 -H "$(bmc_address "$1")" -U "$bmc_user" -f "${bmc_dirs[$1]}/password"
}
bmc_ipmitool() {
	local index=$1 options
	shift
	mapfile -t options < <(bmc_ipmitool_words "$index")
	# A BMC that stops answering never holds up the caller.
	timeout 30 ipmitool "${options[@]}" "$@"
}

# The command an operator types to reach node INDEX's console.
bmc_sol_command() {
	local options
	mapfile -t options < <(bmc_ipmitool_words "$1")
	printf 'ipmitool'
	printf ' %q' "${options[@]}"
	printf ' sol activate\n'
}

bmc_wait_relay() {
	local deadline=$(($(date +%s) + 10))
	until ss -Hlnt | grep -q "127.0.0.1:$1 "; do
		[ "$(date +%s)" -lt "$deadline" ] || return 1
		sleep 0.1
	done
}
bmc_wait_answering() {
	local index=$1 deadline=$(($(date +%s) + $2))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		bmc_ipmitool "$index" mc info >/dev/null 2>&1 && return 0
		kill -0 "${bmc_pids[$index]}" 2>/dev/null || return 1
		sleep 0.2
	done
	return 1
}

bmc_power_state() {
	local answer
	answer=$(bmc_ipmitool "$1" chassis power status 2>/dev/null) || { echo unreachable; return 0; }
	case $answer in *' is on') echo on ;; *' is off') echo off ;; *) echo unknown ;; esac
}

# bmc_stop INDEX: the simulator's whole group (its emulator with it) and the relay.
bmc_stop() {
	node_stop_group "${bmc_pids[$1]:-}"
	node_stop_group "${bmc_relay_pids[$1]:-}"
	unset "bmc_pids[$1]" "bmc_dirs[$1]" "bmc_relay_pids[$1]"
}
bmc_stop_all() {
	local index
	for index in "${!bmc_pids[@]}"; do bmc_stop "$index"; done
}

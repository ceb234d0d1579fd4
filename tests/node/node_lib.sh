# shellcheck shell=bash
# The node under test: boots the example node image with its serial line in a tmux
# pane of a fixed size, a root agent on a virtio console and the emulator monitor on a
# pipe, and gives the checks bounded, polled access to all three. Sourced by the node
# system test and the node benchmark, after scripts/lib/node/node-vm.sh.
#
# Every wait polls with a deadline; nothing sleeps for a guess.

readonly node_columns=100 node_rows=30
# Extra lines for the boot server's DHCP configuration (a scenario's fault).
node_boot_server_lines=()

# node_boot ARTEFACTS BOOT KERNEL_WORD...: starts the boot server and the node (BOOT as
# node_qemu_command takes it), its serial line on the pane; returns once the emulator
# runs. The boot server answers DHCP for -kernel boots too, unless the words ask for a
# static network.
node_boot() {
	node_boot_prepare "$1" || return 1
	local boot=$2
	shift 2
	node_qemu_command 0 "$boot" ondrela.test_agent "$@" || return 1
	node_qemu_agent_and_monitor
	# Ctrl-C typed into the pane goes to the node, as at a real serial console, and
	# does not end the emulator.
	node_qemu+=(-chardev stdio,id=serial,signal=off -serial chardev:serial)
	{
		echo '#!/bin/sh'
		printf 'exec'
		printf ' %q' "${node_qemu[@]}"
		printf ' 2>%q\n' "$node_art/qemu.stderr"
	} >"$node_art/qemu.sh"
	node_boot_pane "sh $node_art/qemu.sh"
}

# node_boot_bmc ARTEFACTS BOOT BAUD ATTACH KERNEL_WORD...: the node behind its BMC
# (bmc.sh), as an operator of a lights-out rack reaches it: the BMC powers it on, and
# the pane is the operator's session at BAUD, ATTACH sol (serial-over-LAN straight
# from the BMC) or console-server (through the rack's console server, which holds the
# serial-over-LAN). bmc_line_rate set makes the line as slow as BAUD's bytes a second.
# The agent and monitor are the node's as in node_boot.
node_boot_bmc() {
	node_boot_prepare "$1" || return 1
	local boot=$2 attach=$4
	node_baud=$3
	shift 4
	node_qemu_command 0 "$boot" ondrela.test_agent "$@" || return 1
	node_qemu_agent_and_monitor
	node_boot_started=$(date +%s.%N)
	bmc_start "$node_art/bmc" 0 "$node_baud" "${node_qemu[@]}" || return 1
	case $attach in
	sol) node_boot_pane "$(bmc_sol_command 0)" ;;
	console-server)
		console_server_start "$node_art/console-server" 1 || return 1
		node_boot_pane "$(console_server_attach "$(console_name 0)")" ;;
	esac
}

# node_boot_prepare ARTEFACTS: a fresh artefacts directory, the agent's and monitor's
# pipes, the discovery listener and the boot server.
node_boot_prepare() {
	node_art=$1
	rm -rf "$node_art"
	mkdir -p "$node_art"
	local fifo
	for fifo in agent.in agent.out monitor.in monitor.out; do mkfifo "$node_art/$fifo"; done
	# Both ends of each pipe stay open here, so neither side ever blocks on an open.
	exec {node_agent_in}<>"$node_art/agent.in" {node_agent_out}<>"$node_art/agent.out"
	exec {node_monitor_in}<>"$node_art/monitor.in" {node_monitor_out}<>"$node_art/monitor.out"
	node_start_listener "$node_art/discovery.log"
	boot_server_start "$node_art/boot-server" "$KERNEL_IMAGE" "$node_image" "${node_boot_server_lines[@]}"
}

node_qemu_agent_and_monitor() {
	node_qemu+=(-chardev "pipe,id=agent,path=$node_art/agent" -device virtio-serial-pci
		-device virtconsole,chardev=agent
		-chardev "pipe,id=monitor,path=$node_art/monitor" -mon chardev=monitor,mode=readline)
}

# node_boot_pane COMMAND: the pane of a fixed size running COMMAND (the serial line's
# far end), logged to serial.log; the monitor's and agent's readers.
node_boot_pane() {
	node_tmux=(tmux -L "ondrela-node-$$" -f /dev/null)
	TERM=xterm "${node_tmux[@]}" new-session -d -s node -x "$node_columns" -y "$node_rows" "$1"
	"${node_tmux[@]}" set-option -t node remain-on-exit on >/dev/null
	"${node_tmux[@]}" pipe-pane -t node "cat >>$node_art/serial.log"
	# What the monitor and the agent say is drained into logs at once: the emulator
	# drops virtio console output when the pipe is full, so a slow reader loses answers.
	cat <&"$node_monitor_out" >>"$node_art/monitor.log" &
	node_monitor_reader=$!
	: >"$node_art/agent.log"
	cat <&"$node_agent_out" >>"$node_art/agent.log" &
	node_agent_reader=$!
	node_boot_started=${node_boot_started:-$(date +%s.%N)}
	node_agent_seq=0
}

# node_stop: ends the emulator (or its BMC), the tmux server and the listener; keeps
# the artefacts.
node_stop() {
	[ -n "${node_art:-}" ] || return 0
	node_pane >"$node_art/pane-last.txt" 2>/dev/null || true
	"${node_tmux[@]}" kill-server 2>/dev/null || true
	console_server_stop
	bmc_stop_all
	kill "$node_listener_pid" "$node_monitor_reader" "$node_agent_reader" 2>/dev/null || true
	wait "$node_listener_pid" 2>/dev/null || true
	boot_server_stop
}

node_pane() { "${node_tmux[@]}" capture-pane -p -t node; }
node_pane_colours() { "${node_tmux[@]}" capture-pane -p -e -t node; }
# node_settled_pane [CAPTURE_OPTION...]: a capture that held still over half a second,
# so a frame is never taken while the console is halfway through repainting it.
node_settled_pane() {
	local previous='' current deadline=$(($(date +%s) + 20))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		current=$("${node_tmux[@]}" capture-pane -p -t node "$@")
		[ "$current" = "$previous" ] && { printf '%s\n' "$current"; return 0; }
		previous=$current
		sleep 0.5
	done
	printf '%s\n' "$current"
	return 1
}
node_keys() { "${node_tmux[@]}" send-keys -t node "$@"; }
node_alive() { [ "$("${node_tmux[@]}" display -p -t node '#{pane_dead}' 2>/dev/null)" = 0 ]; }

# node_wait_pane SECONDS EXTENDED_REGEX: polls the pane until a line matches.
node_wait_pane() {
	local limit=$1 pattern=$2 deadline
	deadline=$(($(date +%s) + limit))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		node_pane | grep -Eq -- "$pattern" && return 0
		node_alive || { echo "the emulator ended" >&2; return 1; }
		sleep 0.3
	done
	return 1
}

# node_wait_pane_gone SECONDS EXTENDED_REGEX: polls the pane until no line matches.
node_wait_pane_gone() {
	local deadline=$(($(date +%s) + $1))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		node_pane | grep -Eq -- "$2" || return 0
		sleep 0.3
	done
	return 1
}

# node_agent COMMAND [SECONDS]: runs COMMAND as root on the node; prints its output
# (standard output and error) and returns its status. 124 when no answer came in time.
node_agent() {
	local command=$1 limit=${2:-60} id line deadline
	id=$BASHPID.$((++node_agent_seq))
	printf '%s %s\n' "$id" "$(printf '%s' "$command" | base64 -w0)" >&"$node_agent_in"
	deadline=$(($(date +%s) + limit))
	# The END line comes after the whole answer line.
	until grep -aq "^END $id\$" "$node_art/agent.log"; do
		[ "$(date +%s)" -lt "$deadline" ] || return 124
		sleep 0.1
	done
	line=$(grep -a -m1 "^ANSWER $id " "$node_art/agent.log")
	line=${line#"ANSWER $id "}
	printf '%s' "${line#* }" | base64 -d
	return "${line%% *}"
}

# node_wait_agent SECONDS: until the agent answers (it starts early in the boot).
node_wait_agent() {
	local deadline=$(($(date +%s) + $1))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		[ "$(node_agent 'echo up' 3 2>/dev/null)" = up ] && return 0
		node_alive || return 1
	done
	return 1
}

# node_wait_agent_true SECONDS COMMAND: polls COMMAND on the node until it succeeds.
node_wait_agent_true() {
	local deadline=$(($(date +%s) + $1))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		node_agent "$2" 10 >/dev/null 2>&1 && return 0
		sleep 0.5
	done
	return 1
}

# node_screendump FILE.png: the VGA display through the monitor, as PNG.
node_screendump() {
	local file=$1 deadline size last=-1
	rm -f "$file"
	printf 'screendump %s -f png\n' "$file" >&"$node_monitor_in"
	deadline=$(($(date +%s) + 30))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		# Done when the file is a PNG whose size held still over one poll.
		size=$(stat -c %s "$file" 2>/dev/null || echo -1)
		if [ "$size" -gt 0 ] && [ "$size" = "$last" ] &&
			[ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 89504e47 ]; then
			return 0
		fi
		last=$size
		sleep 0.3
	done
	return 1
}

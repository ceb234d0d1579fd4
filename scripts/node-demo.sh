#!/usr/bin/env bash
# Boots the example node over the network, as real nodes come up: the firmware runs
# the network card's iPXE ROM, the boot server in the node's private network gives it
# an address and its boot script, kernel and image come by HTTP, and the node's own
# DHCP client takes its lease again. The status console comes up full screen on the
# serial line and follows a simulated boot (F1 help, F2 diagnostics, F3 journal, F12
# maintenance shell). As on a lights-out rack, each node has a BMC (the IPMI simulator)
# that powers it on and carries its serial line over the LAN, and a console server
# holds every node's console.
#
# usage: bash scripts/node-demo.sh [--nodes N] [--scenarios LIST] [--boot bios|uefi|verified|kernel]
#                                  [--baud 115200|19200|9600] [--attach console-server|sol|serial]
#                                  [SCENARIO] [KERNEL_WORD...]
#   --nodes N         N nodes on one bridge behind one boot server (default 1), their
#                     serial consoles side by side in tmux (one at a time, Ctrl-B n/p
#                     to switch, when the terminal is too small for N of 80x24)
#   --scenarios LIST  the boot each node plays, comma-separated, repeated over the
#                     nodes: normal, degraded, failed, garbage, crash (default normal)
#   --boot            bios (default), uefi, verified (Secure Boot firmware with the
#                     rack's keys fetches the signed image itself: see the README),
#                     or kernel (the emulator loads the image)
#   --baud            the serial line's speed (default 115200): the kernel's console, the
#                     console's terminal and the BMC's serial-over-LAN run at it, and
#                     behind a BMC a relay makes the line pass no more than that many
#                     bits a second
#   --attach          how the operator reaches each console: console-server (default;
#                     the server holds each node's serial-over-LAN, Ctrl-E c . leaves),
#                     sol (ipmitool's serial-over-LAN session straight to the BMC, ~.
#                     leaves), or serial (the emulator's own serial line, no BMC;
#                     Ctrl-A X quits the node)
# A kernel word after the scenario is passed to every node, e.g. vorn.console=plain; a
# first word without "=" is the scenario (a word such as debug comes after one).
# One node runs on this terminal; a rack ends with Ctrl-B d. The demo ends with what the
# discovery endpoint received and each node's power state, one row per node. It prints
# how another shell reaches node 1's BMC meanwhile (chassis power cycle, off, on).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$here/lib/node/node-vm.sh"

usage() {  # usage STATUS: the usage lines of the header, to standard error unless asked for
	local text
	text=$(sed -n '/^# usage: /,/^# A kernel/{ s/^# usage: //; s/^# \{0,1\}//; p }' "$0")
	if [ "$1" = 0 ]; then echo "$text"; else echo "$text" >&2; fi
	exit "$1"
}
nodes=1 scenarios='' boot=bios baud=115200 attach=console-server
while [ $# -gt 0 ]; do
	case $1 in
	--baud) [ $# -ge 2 ] || usage 2; baud=$2; shift 2 ;;
	--baud=*) baud=${1#--baud=}; shift ;;
	--attach) [ $# -ge 2 ] || usage 2; attach=$2; shift 2 ;;
	--attach=*) attach=${1#--attach=}; shift ;;
	--nodes) [ $# -ge 2 ] || usage 2; nodes=$2; shift 2 ;;
	--nodes=*) nodes=${1#--nodes=}; shift ;;
	--scenarios) [ $# -ge 2 ] || usage 2; scenarios=$2; shift 2 ;;
	--scenarios=*) scenarios=${1#--scenarios=}; shift ;;
	--boot) [ $# -ge 2 ] || usage 2; boot=$2; shift 2 ;;
	--boot=*) boot=${1#--boot=}; shift ;;
	-h | --help) usage 0 ;;
	*) break ;;
	esac
done
case $nodes in '' | *[!0-9]* | 0) echo "demo: --nodes takes a number from 1" >&2; exit 2 ;; esac
# The rack's DHCP range has a hundred addresses; each node takes 1 GB of memory.
[ "$nodes" -le 32 ] || { echo "demo: at most 32 nodes" >&2; exit 2; }
case $boot in bios | uefi | verified | kernel) ;; *) echo "demo: --boot bios, uefi, verified or kernel" >&2; exit 2 ;; esac
case $baud in 115200 | 19200 | 9600) ;; *) echo "demo: --baud 115200, 19200 or 9600" >&2; exit 2 ;; esac
case $attach in console-server | sol | serial) ;; *) echo "demo: --attach console-server, sol or serial" >&2; exit 2 ;; esac
readonly scenario_names='normal, degraded, failed, garbage, crash'
refuse_unknown_scenario() {
	case $1 in normal | degraded | failed | garbage | crash) return 0 ;; esac
	echo "demo: no scenario '$1' (scenarios: $scenario_names)" >&2
	exit 2
}
# A first word without "=" names the scenario: a misspelt one is refused rather than
# passed to the nodes as a kernel word, where it would only play a normal boot.
if [ $# -gt 0 ] && [[ $1 != *=* ]]; then
	refuse_unknown_scenario "$1"
	scenarios=${scenarios:-$1}
	shift
fi
scenarios=${scenarios:-normal}
IFS=, read -r -a scenario_list <<<"$scenarios"
for scenario in "${scenario_list[@]}"; do refuse_unknown_scenario "$scenario"; done

# The demo's image asks for root's password at F12; it carries no test agent.
# shellcheck disable=SC2034  # read by node_prepare
node_image_kind=demo
node_prepared_network "$here/node-demo.sh" --nodes "$nodes" --scenarios "$scenarios" --boot "$boot" --baud "$baud" \
	--attach "$attach" "$@"
# A directory of this run's own (the boot server's files, the listener's log), kept after
# it, and one record file beside it: demos side by side share nothing, and no run wipes
# an earlier one's record.
runs=$node_build/node-demo
mkdir -p "$runs"
demo=$(mktemp -d "$runs/$(date +%Y%m%d-%H%M%S)-XXXX")
# The boot server gives up root: it must reach its files below.
chmod 0755 "$demo"
record=$demo.txt
log=$demo/discovery.log
node_start_listener "$log"
boot_server_start "$demo/boot-server" "$KERNEL_IMAGE" "$node_image"
demo_tmux=(tmux -L "ondrela-demo-$$" -f /dev/null)
cleanup() {
	"${demo_tmux[@]}" kill-server 2>/dev/null || true
	console_server_stop
	bmc_stop_all
	kill "$node_listener_pid" 2>/dev/null || true
	boot_server_stop
	# A process of the boot server still running would keep the private network alive.
	local left
	left=$(boot_server_leftovers)
	[ -z "$left" ] || printf 'demo: still running after the stop:\n%s\n' "$left" >&2
}
trap cleanup EXIT
# The line's speed, for the kernel's console and the BMC; ten bits a byte on the wire.
node_baud=$baud
[ "$attach" = serial ] || bmc_line_rate=$((baud / 10))

# The terminal the consoles are drawn for: tmux's own inside the rack, this one else.
term_word() {
	case $1 in "" | *[!a-zA-Z0-9.+-]*) ;; *) echo "ondrela.serial_term=$1" ;; esac
}
scenario_of() { echo "${scenario_list[$(($1 % ${#scenario_list[@]}))]}"; }

# node_command INDEX TERM KERNEL_WORD...: the shell command that attaches the terminal
# it is started on to node INDEX's console. With a BMC (--attach console-server or sol)
# the BMC is started here and powers the node on; the command is the operator's
# session. With --attach serial the command is the emulator itself, its serial line
# and monitor on the terminal: Ctrl-C and the other keys go to the node, not to the
# emulator; Ctrl-A X quits it, Ctrl-A C switches to its monitor.
node_command() {
	local index=$1 term=$2
	shift 2
	# shellcheck disable=SC2046
	node_qemu_command "$index" "$boot" "vorn.simulate=$(scenario_of "$index")" $(term_word "$term") "$@" || return 1
	case $attach in
	serial)
		node_qemu+=(-chardev stdio,id=serial,mux=on,signal=off -serial chardev:serial -mon chardev=serial,mode=readline)
		printf '%q ' "${node_qemu[@]}" ;;
	sol)
		bmc_start "$demo/bmc-$index" "$index" "$baud" "${node_qemu[@]}" || return 1
		bmc_sol_command "$index" ;;
	console-server)
		bmc_start "$demo/bmc-$index" "$index" "$baud" "${node_qemu[@]}" || return 1
		console_server_attach "$(console_name "$index")" ;;
	esac
}
# The console server holds the BMCs' sessions, so it comes after them: the commands
# are made first, the server started before any operator attaches.
start_console_server() {
	[ "$attach" = console-server ] || return 0
	console_server_start "$demo/console-server" "$nodes"
}
# How the operator leaves the one node's console, which ends the demo.
attach_hint() {
	case $attach in
	serial) echo "Ctrl-A X quits" ;;
	sol) echo "Enter ~. leaves the session and ends the demo" ;;
	console-server) echo "Ctrl-E c . leaves the console server and ends the demo" ;;
	esac
}
# The BMC from another shell: the demo's network is this process's.
bmc_hint() {
	[ "$attach" = serial ] && return 0
	local options
	mapfile -t options < <(bmc_ipmitool_words 0)
	printf 'Node 1'"'"'s BMC from another shell: nsenter --net=/proc/%s/ns/net ipmitool' "$$"
	printf ' %q' "${options[@]}"
	printf ' chassis power cycle (or status, off, on, fru print)\n'
}

echo "F12's maintenance shell asks for root's password: it is in $(node_root_password_file)." >&2
# state_on_screen: the State a console shows on standard input (full screen or line
# mode), empty when none is shown yet.
state_on_screen() {
	sed -n -e 's/.*State  *\([A-Z_][A-Z_]*\) .*/\1/p' -e 's/.*Vorn Ondrela | \([A-Z_][A-Z_]*\) |.*/\1/p' | tail -n 1
}
# Every two seconds, each node's State as its console shows it, in the window list (one
# node a window) or its pane's title: the rack at a glance.
follow_node_states() {
	local index pane state
	while "${demo_tmux[@]}" has-session -t rack 2>/dev/null; do
		for index in $(seq 0 $((nodes - 1))); do
			if [ "$layout" = windows ]; then pane="rack:$index.0"; else pane="rack:0.$index"; fi
			state=$("${demo_tmux[@]}" capture-pane -p -t "$pane" 2>/dev/null | state_on_screen) || continue
			if [ "$layout" = windows ]; then
				"${demo_tmux[@]}" rename-window -t "rack:$index" "node-$((index + 1))${state:+ $state}" 2>/dev/null
			else
				"${demo_tmux[@]}" set-option -p -t "$pane" @node "node $((index + 1))  $(node_mac "$index")${state:+  $state}" \
					>/dev/null 2>&1
			fi
		done
		sleep 2
	done
}

if [ "$nodes" -eq 1 ]; then
	# Not in a command substitution: the BMC it starts is this shell's to stop.
	node_command 0 "${TERM:-}" "$@" >"$demo/command-0" || exit 1
	command=$(cat "$demo/command-0")
	start_console_server || exit 1
	echo "Booting the example node ($(scenario_of 0), $boot, $baud baud); the console appears on this terminal. $(attach_hint)." >&2
	bmc_hint >&2
	sleep 2
	eval "$command" || true
	stty sane 2>/dev/null || true
	tput sgr0 2>/dev/null || true
	# The firmware's serial console turns the terminal's line wrap off.
	tput smam 2>/dev/null || true
	clear 2>/dev/null || true
else
	columns=$(tput cols 2>/dev/null || echo 80)
	lines=$(tput lines 2>/dev/null || echo 24)
	# Each console needs 80x24 and a title row above it; consoles are one border line
	# apart, and tmux's status line takes the last row. tmux shares out the window's
	# rows evenly, the remainder to the lowest pane, so in H rows R consoles of 24 fit
	# one above the other when (H - (R - 1)) / R - 1 >= 24, that is H >= 26 R - 1 (and
	# columns alike, without the title). Side by side when the terminal holds all N in
	# a row, in tmux's tiled grid when it holds that grid (which adds rows before
	# columns), otherwise one node at a time.
	per_row=$(((columns + 1) / 81))
	per_column=$(((lines - 1 + 1) / 26))
	grid_rows=1 grid_columns=1
	while [ $((grid_rows * grid_columns)) -lt "$nodes" ]; do
		grid_rows=$((grid_rows + 1))
		[ $((grid_rows * grid_columns)) -ge "$nodes" ] || grid_columns=$((grid_columns + 1))
	done
	layout=windows
	if [ "$per_column" -ge 1 ] && [ "$per_row" -ge "$nodes" ]; then
		layout=even-horizontal
	elif [ "$per_column" -ge "$grid_rows" ] && [ "$per_row" -ge "$grid_columns" ]; then
		layout=tiled
	fi
	commands=()
	for index in $(seq 0 $((nodes - 1))); do
		node_command "$index" screen "$@" >"$demo/command-$index" || exit 1
		commands+=("$(cat "$demo/command-$index")")
	done
	start_console_server || exit 1
	bmc_hint >&2
	# The window as it will be once attached (the status line below it), so the layout
	# is made for that size and not squeezed afterwards.
	TERM=${TERM:-xterm} "${demo_tmux[@]}" new-session -d -s rack -n node-1 -x "$columns" -y "$((lines - 1))" \
		"${commands[0]}"
	"${demo_tmux[@]}" set-option -t rack remain-on-exit on >/dev/null
	"${demo_tmux[@]}" set-option -t rack status-right ' Ctrl-B d ends the demo ' >/dev/null
	# Each pane is named after its node by an option of ours: a title a node's console
	# could set never takes its place.
	"${demo_tmux[@]}" set-option -p -t rack:0.0 @node "node 1  $(node_mac 0)" >/dev/null
	for index in $(seq 1 $((nodes - 1))); do
		if [ "$layout" = windows ]; then
			"${demo_tmux[@]}" new-window -d -t rack -n "node-$((index + 1))" "${commands[$index]}"
		else
			# After the previous node's pane, so the panes run in the nodes' order.
			pane=$("${demo_tmux[@]}" split-window -d -P -F '#{pane_id}' -t "rack:0.$((index - 1))" "${commands[$index]}")
			"${demo_tmux[@]}" set-option -p -t "$pane" @node "node $((index + 1))  $(node_mac "$index")" >/dev/null
			"${demo_tmux[@]}" select-layout -t rack:0 "$layout" >/dev/null
		fi
	done
	if [ "$layout" = windows ]; then
		"${demo_tmux[@]}" set-option -t rack status-left ' Ctrl-B n/p: next/previous node ' >/dev/null
		"${demo_tmux[@]}" set-option -t rack status-left-length 40 >/dev/null
		echo "demo: $nodes consoles side by side need a terminal of $((81 * nodes - 1))x26 or more, in a grid" \
			"$((81 * grid_columns - 1))x$((26 * grid_rows)) (this one is ${columns}x$lines): one node a window" >&2
		sleep 2
	else
		"${demo_tmux[@]}" set-option -t rack pane-border-status top >/dev/null
		"${demo_tmux[@]}" set-option -t rack pane-border-format ' #{@node} ' >/dev/null
	fi
	follow_node_states &
	follower=$!
	"${demo_tmux[@]}" attach -t rack || true
	kill "$follower" 2>/dev/null || true
	wait "$follower" 2>/dev/null || true
fi

# The node's power as its BMC tells it; without a BMC, the emulator has ended by now.
power_of() {
	if [ "$attach" = serial ]; then echo off; else bmc_power_state "$1"; fi
}
# The datagrams node INDEX sent, as the endpoint logged them (from its lease's address),
# or what kept it from sending one.
datagrams_of() {
	local lease=$1 sent=''
	[ -n "$lease" ] || { echo "none (no lease)"; return 0; }
	[ -f "$log" ] && sent=$(awk -v from="$lease" \
		'$4 == from { printf "%sfrom %s port %s, %s bytes", sep, $4, $6, $8; sep = "; " }' "$log")
	echo "${sent:-none (leased, nothing received)}"
}
# What the discovery endpoint received, one row per node: who sent, from which address;
# then each datagram's content. It is the node's text, so only printable characters reach
# this terminal (any other byte shows as a dot), and no more than a screenful of it. A
# run that ended before any datagram came (no lease, an early quit) says so.
report() {
	local received=0 index mac lease header number
	[ -f "$log" ] && received=$(grep -c . "$log" || true)
	echo "The discovery endpoint received $received datagram(s):"
	printf '  %-5s %-9s %-18s %-14s %-6s %s\n' node scenario MAC lease power datagram
	for index in $(seq 0 $((nodes - 1))); do
		mac=$(node_mac "$index")
		lease=$(boot_server_lease "$mac")
		printf '  %-5s %-9s %-18s %-14s %-6s %s\n' "$((index + 1))" "$(scenario_of "$index")" "$mac" "${lease:-none}" \
			"$(power_of "$index")" "$(datagrams_of "$lease")"
	done
	[ -f "$log" ] || return 0
	while read -r header; do
		number=$(awk '{ print $2 }' <<<"$header")
		echo "$header:"
		LC_ALL=C tr -c '[:print:]\n' '.' <"$log.$number" 2>/dev/null | head -n 20 | sed 's/^/    /'
	done <"$log"
}
report | tee "$record"
echo "This run's record: $record"
# The operator ended the demo (Ctrl-A X, leaving the console server, Ctrl-B d): that is
# its normal end, whatever the nodes did.
exit 0

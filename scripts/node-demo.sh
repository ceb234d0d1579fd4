#!/usr/bin/env bash
# Boots the example node over the network, as real nodes come up: the firmware runs
# the network card's iPXE ROM, the boot server in the node's private network gives it
# an address and its boot script, kernel and image come by HTTP, and the node's own
# DHCP client takes its lease again. The status console comes up full screen on the
# serial line and follows a simulated boot (F1 help, F2 diagnostics, F3 journal, F12
# maintenance shell).
#
# usage: bash scripts/node-demo.sh [--nodes N] [--scenarios LIST] [--boot bios|uefi|verified|kernel]
#                                  [SCENARIO] [KERNEL_WORD...]
#   --nodes N         N nodes on one bridge behind one boot server (default 1), their
#                     serial consoles side by side in tmux (one at a time, Ctrl-B n/p
#                     to switch, when the terminal is too small for N of 80x24)
#   --scenarios LIST  the boot each node plays, comma-separated, repeated over the
#                     nodes: normal, degraded, failed, garbage, crash (default normal)
#   --boot            bios (default), uefi, verified (Secure Boot firmware with the
#                     rack's keys fetches the signed image itself: see the README),
#                     or kernel (the emulator loads the image)
# A kernel word after the scenario is passed to every node, e.g. vorn.console=plain.
# One node runs on this terminal (Ctrl-A X quits it); a rack ends with Ctrl-B d. The
# demo ends with what the discovery endpoint received, one row per node.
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
nodes=1 scenarios='' boot=bios
while [ $# -gt 0 ]; do
	case $1 in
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
case ${1:-} in normal | degraded | failed | garbage | crash) scenarios=${scenarios:-$1}; shift ;; esac
scenarios=${scenarios:-normal}
IFS=, read -r -a scenario_list <<<"$scenarios"
for scenario in "${scenario_list[@]}"; do
	case $scenario in normal | degraded | failed | garbage | crash) ;;
	*) echo "demo: no scenario '$scenario' (normal, degraded, failed, garbage, crash)" >&2; exit 2 ;; esac
done

node_prepared_network "$here/node-demo.sh" --nodes "$nodes" --scenarios "$scenarios" --boot "$boot" "$@"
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
	kill "$node_listener_pid" 2>/dev/null || true
	boot_server_stop
}
trap cleanup EXIT

# The terminal the consoles are drawn for: tmux's own inside the rack, this one else.
term_word() {
	case $1 in "" | *[!a-zA-Z0-9.+-]*) ;; *) echo "ondrela.serial_term=$1" ;; esac
}
scenario_of() { echo "${scenario_list[$(($1 % ${#scenario_list[@]}))]}"; }

# node_command INDEX TERM KERNEL_WORD...: the shell command that runs node INDEX with
# its serial line and monitor on the terminal it is started on. Ctrl-C and the other
# keys go to the node, not to the emulator; Ctrl-A X quits it, Ctrl-A C switches to
# its monitor.
node_command() {
	local index=$1 term=$2
	shift 2
	# shellcheck disable=SC2046
	node_qemu_command "$index" "$boot" "vorn.simulate=$(scenario_of "$index")" $(term_word "$term") "$@" || return 1
	node_qemu+=(-chardev stdio,id=serial,mux=on,signal=off -serial chardev:serial -mon chardev=serial,mode=readline)
	printf '%q ' "${node_qemu[@]}"
}

if [ "$nodes" -eq 1 ]; then
	command=$(node_command 0 "${TERM:-}" "$@") || exit 1
	echo "Booting the example node ($(scenario_of 0), $boot); the console appears on this terminal. Ctrl-A X quits." >&2
	eval "$command" || true
	stty sane 2>/dev/null || true
	tput sgr0 2>/dev/null || true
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
		commands+=("$(node_command "$index" screen "$@")") || exit 1
	done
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
	else
		"${demo_tmux[@]}" set-option -t rack pane-border-status top >/dev/null
		"${demo_tmux[@]}" set-option -t rack pane-border-format ' #{@node} ' >/dev/null
	fi
	"${demo_tmux[@]}" attach -t rack || true
fi

# What the discovery endpoint received, one row per node: who sent, from which address;
# then each datagram's content. It is the node's text, so only printable characters reach
# this terminal (any other byte shows as a dot), and no more than a screenful of it.
report() {
	echo "The discovery endpoint received $(grep -c . "$log" 2>/dev/null || echo 0) datagram(s):"
	printf '  %-5s %-9s %-18s %-14s %s\n' node scenario MAC lease datagram
	for index in $(seq 0 $((nodes - 1))); do
		mac=$(node_mac "$index")
		lease=$(boot_server_lease "$mac")
		datagram=none
		if [ -n "$lease" ]; then
			datagram=$(awk -v from="$lease" '$4 == from { printf "%sfrom %s port %s, %s bytes", sep, $4, $6, $8; sep = "; " }' \
				"$log" 2>/dev/null)
		fi
		printf '  %-5s %-9s %-18s %-14s %s\n' "$((index + 1))" "$(scenario_of "$index")" "$mac" "${lease:-none}" \
			"${datagram:-none}"
	done
	local header number
	while read -r header; do
		number=$(awk '{ print $2 }' <<<"$header")
		echo "$header:"
		LC_ALL=C tr -c '[:print:]\n' '.' <"$log.$number" 2>/dev/null | head -n 20 | sed 's/^/    /'
	done <"$log" 2>/dev/null
}
report | tee "$record"
echo "This run's record: $record"

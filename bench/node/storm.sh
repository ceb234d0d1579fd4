#!/usr/bin/env bash
# Boot-storm benchmark (run by hand; it is not a timed test): N nodes switched on at
# the same moment, all booting over the network from one boot server on one bridge
# (SeaBIOS, the card's iPXE ROM, DHCP, the boot script by TFTP, kernel and image by
# HTTP, then the node's own DHCP client), each software-emulated on one host thread.
#   bench/node/storm.sh [N...]        (default 1 2 4 8)
# For each N, from the common start: when each node's serial console first holds the
# whole status window, and when it shows READY (median and worst over the N nodes);
# the leases the boot server granted; the discovery datagrams the endpoint received.
# N=1 is the floor: one node alone, the least a boot takes here, so the column "vs
# alone" is what sharing the host, the bridge and the boot server costs each node.
# Writes the figures as a table and as BUILD/node-bench/storm.tsv, which
# bench/node/storm-plot.sh draws. Needs what the node test needs (scripts/setup-tests.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
node_prepared_network "$0" "$@"
[ $# -gt 0 ] || set -- 1 2 4 8
art=$node_build/node-bench/storm
rm -rf "$art"
mkdir -p "$art"
readonly columns=100 rows=30 limit=900
storm_tmux=(tmux -L "ondrela-storm-$$" -f /dev/null)
stop_round() {
	"${storm_tmux[@]}" kill-server 2>/dev/null || true
	kill "${node_listener_pid:-}" 2>/dev/null || true
	wait "${node_listener_pid:-}" 2>/dev/null || true
	boot_server_stop
}
trap stop_round EXIT

since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
# median and worst of the numbers on standard input, "-" for none.
median_worst() {
	sort -g | awk '{ v[NR] = $1 } END {
		if (NR == 0) { print "- -"; exit }
		m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
		printf "%.1f %.1f\n", m, v[NR] }'
}
# The whole status window: title, the last row of the box and the help line.
complete_frame() {
	grep -q 'Ondrela status' <<<"$1" && grep -q 'F1 Help   F2 Diagnostics' <<<"$1" &&
		grep -q '└' <<<"$1" && grep -Eq '│  (Progress|Recovery)' <<<"$1"
}

# storm_round N: boots N nodes at once; appends one line to storm.tsv.
storm_round() {
	local n=$1 dir=$art/n$1 index start
	mkdir -p "$dir"
	node_start_listener "$dir/discovery.log"
	boot_server_start "$dir/boot-server" "$KERNEL_IMAGE" "$node_image"
	local commands=()
	for index in $(seq 0 $((n - 1))); do
		node_qemu_command "$index" bios vorn.simulate=normal ondrela.serial_term=screen
		node_qemu+=(-serial stdio -monitor none)
		commands+=("$(printf '%q ' "${node_qemu[@]}") 2>$dir/qemu-$index.stderr")
	done
	local load
	load=$(cut -d' ' -f1 /proc/loadavg)
	# Every emulator is started within a few milliseconds of the others.
	start=$(date +%s.%N)
	TERM=xterm "${storm_tmux[@]}" new-session -d -s storm -n 0 -x "$columns" -y "$rows" "${commands[0]}"
	for index in $(seq 1 $((n - 1))); do
		"${storm_tmux[@]}" new-window -d -t storm -n "$index" "${commands[$index]}"
	done
	local -a frame=() ready=()
	local pane deadline=$(($(date +%s) + limit)) pending=$n
	while [ "$pending" -gt 0 ] && [ "$(date +%s)" -lt "$deadline" ]; do
		pending=0
		for index in $(seq 0 $((n - 1))); do
			[ -z "${ready[$index]:-}" ] || continue
			pending=$((pending + 1))
			pane=$("${storm_tmux[@]}" capture-pane -p -t "storm:$index" 2>/dev/null || true)
			if [ -z "${frame[$index]:-}" ] && complete_frame "$pane"; then frame[index]=$(since "$start"); fi
			if grep -Eq '│  State +READY ' <<<"$pane"; then ready[index]=$(since "$start"); fi
		done
		sleep 0.2
	done
	# The last node's datagram follows its READY by a few seconds at most.
	deadline=$(($(date +%s) + 20))
	while [ "$(grep -c . "$dir/discovery.log" 2>/dev/null || echo 0)" -lt "$n" ] && [ "$(date +%s)" -lt "$deadline" ]; do
		sleep 0.5
	done
	local datagrams leases acks senders
	datagrams=$(grep -c . "$dir/discovery.log" 2>/dev/null || echo 0)
	senders=$(awk '{ print $4 }' "$dir/discovery.log" 2>/dev/null | sort -u | grep -c . || true)
	leases=$(boot_server_leases)
	acks=$(grep -c 'DHCPACK(' "$dir/boot-server/dnsmasq.log" || true)
	read -r frame_median frame_worst < <(printf '%s\n' "${frame[@]}" | grep . | median_worst)
	read -r ready_median ready_worst < <(printf '%s\n' "${ready[@]}" | grep . | median_worst)
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$frame_median" "$frame_worst" "$ready_median" \
		"$ready_worst" "${#frame[@]}" "${#ready[@]}" "$leases" "$acks" "$datagrams/$senders" "$load" >>"$art/storm.tsv"
	stop_round
}

printf 'nodes\tframe_median\tframe_worst\tready_median\tready_worst\tframes\treadies\tleases\tacks\tdatagrams\tload\n' \
	>"$art/storm.tsv"
image_mb=$(du -m --apparent-size "$node_image" | cut -f1)
echo "boot storm: N nodes at once over the network (SeaBIOS, iPXE; ${image_mb} MB image by HTTP), one host thread each"
echo "host: $(nproc) CPUs; seconds from the common start; 'vs alone' is the median READY over that of one node alone"
printf '%5s  %-21s  %-21s  %9s  %-17s  %9s  %8s  %s\n' nodes "first frame med/worst" "READY med/worst" "vs alone" \
	"leases (DHCP ACKs)" datagrams "load" "bytes served"
alone=
for n in "$@"; do
	case $n in '' | *[!0-9]* | 0) echo "storm: $n is no node count" >&2; exit 2 ;; esac
	storm_round "$n"
	IFS=$'\t' read -r _ fm fw rm rw frames readies leases acks datagrams load < <(tail -n 1 "$art/storm.tsv")
	[ -n "$alone" ] || alone=$rm
	ratio=$(awk -v a="$alone" -v b="$rm" 'BEGIN { if (a + 0 > 0 && b != "-") printf "%.2f", b / a; else print "-" }')
	printf '%5s  %-21s  %-21s  %9s  %-17s  %9s  %8s  %s MB\n' "$n" "$fm / $fw ($frames)" "$rm / $rw ($readies)" "$ratio" \
		"$leases ($acks)" "$datagrams" "$load" "$((n * image_mb))"
done
echo "figures in $art/storm.tsv (datagrams as received/distinct senders)"

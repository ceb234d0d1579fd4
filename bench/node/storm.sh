#!/usr/bin/env bash
# Boot-storm benchmark (run by hand; it is not a timed test): N nodes switched on at
# the same moment, all booting over the network from one boot server on one bridge
# (SeaBIOS, the card's iPXE ROM, DHCP, the boot script by TFTP, kernel and image by
# HTTP, then the node's own DHCP client), each software-emulated on one host thread.
#   bench/node/storm.sh [--runs R] [N...]        (defaults: 3 runs of 1 2 4 8 nodes)
# About 10 minutes with the defaults (12 rounds of about 45 s on a 15-CPU machine).
#
# Two things are measured apart, each round of N nodes R times, with the spread over
# the rounds:
# - The boot server itself: the CPU time of dnsmasq and the HTTP server with all the
#   children it forked (the servers run in a cgroup of their own), the bytes it sent into
#   the rack's switch (the bridge's own counter, beside N times kernel and image), the
#   leases it granted, and each node's time from its boot ROM's DHCP request to its
#   image downloaded (both as the node's serial line shows them).
# - Each node's timeline from the common start: its first complete frame on the serial
#   console, the boot's own cost, and READY. The simulated services behind READY sleep
#   about 25 s on purpose (the example stages' pauses), the same for every N, so "vs
#   alone" is taken from the first frame: what sharing the host costs a node's boot.
# N=1 is the floor: one node alone, the least a boot takes here.
# Writes BUILD/node-bench/storm/: nodes.tsv (one line a node and round), rounds.tsv (one
# line a round: the boot server's figures), storm.tsv (one line an N: medians over the
# rounds with their lowest and highest), which bench/node/storm-plot.sh draws.
# Needs what the node test needs (scripts/setup-tests.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
node_prepared_network "$0" "$@"
runs=3
if [ "${1:-}" = --runs ]; then
	runs=${2:?--runs needs a count}
	shift 2
fi
[ $# -gt 0 ] || set -- 1 2 4 8
for n in "$runs" "$@"; do
	case $n in '' | *[!0-9]* | 0) echo "storm: $n is no count" >&2; exit 2 ;; esac
done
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
	cgroup_remove
}
trap stop_round EXIT

# --- the boot server's CPU account: a cgroup of its own (v2, or v1's cpuacct) ---
cgroup_create() {
	local name=ondrela-storm-$$
	boot_server_cgroup=
	if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
		mkdir "/sys/fs/cgroup/$name" 2>/dev/null && boot_server_cgroup=/sys/fs/cgroup/$name
	elif [ -d /sys/fs/cgroup/cpuacct ]; then
		mkdir "/sys/fs/cgroup/cpuacct/$name" 2>/dev/null && boot_server_cgroup=/sys/fs/cgroup/cpuacct/$name
	fi
	[ -n "$boot_server_cgroup" ] || echo "storm: no cgroup for the boot server: its CPU time is not measured" >&2
}
# cgroup_cpu_ms: the CPU time of everything that ran in the cgroup, "-" without one.
cgroup_cpu_ms() {
	if [ -f "${boot_server_cgroup:-/nonexistent}/cpu.stat" ]; then
		awk '$1 == "usage_usec" { printf "%.0f", $2 / 1000 }' "$boot_server_cgroup/cpu.stat"
	elif [ -f "${boot_server_cgroup:-/nonexistent}/cpuacct.usage" ]; then
		awk '{ printf "%.0f", $1 / 1000000 }' "$boot_server_cgroup/cpuacct.usage"
	else
		echo -
	fi
}
cgroup_remove() {
	[ -n "${boot_server_cgroup:-}" ] || return 0
	rmdir "$boot_server_cgroup" 2>/dev/null || true
	boot_server_cgroup=
}

since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
# The whole status window: title, the last row of the box and the help line.
complete_frame() {
	grep -q 'Ondrela status' <<<"$1" && grep -q 'F1 Help   F2 Diagnostics' <<<"$1" &&
		grep -q '└' <<<"$1" && grep -Eq '│  (Progress|Recovery)' <<<"$1"
}
# The bytes the host's side sent into the switch (from the namespace's own counters:
# /sys still shows the host's devices).
bridge_tx_bytes() { sed 's/:/ /' /proc/net/dev | awk -v dev="$node_bridge" '$1 == dev { print $10 }'; }

# storm_round N RUN: boots N nodes at once; appends a line a node to nodes.tsv and one
# line to rounds.tsv.
storm_round() {
	local n=$1 run=$2 dir=$art/n$1-run$2 index start sent_before
	mkdir -p "$dir"
	node_start_listener "$dir/discovery.log"
	cgroup_create
	boot_server_start "$dir/boot-server" "$KERNEL_IMAGE" "$node_image"
	local commands=()
	for index in $(seq 0 $((n - 1))); do
		node_qemu_command "$index" bios vorn.simulate=normal ondrela.serial_term=screen
		node_qemu+=(-serial stdio -monitor none)
		commands+=("$(printf '%q ' "${node_qemu[@]}") 2>$dir/qemu-$index.stderr")
	done
	local load
	load=$(cut -d' ' -f1 /proc/loadavg)
	sent_before=$(bridge_tx_bytes)
	# Every emulator is started within a few milliseconds of the others.
	start=$(date +%s.%N)
	TERM=xterm "${storm_tmux[@]}" new-session -d -s storm -n 0 -x "$columns" -y "$rows" "${commands[0]}"
	for index in $(seq 1 $((n - 1))); do
		"${storm_tmux[@]}" new-window -d -t storm -n "$index" "${commands[$index]}"
	done
	# Each serial line also into a file: the boot ROM's lines scroll away quickly.
	for index in $(seq 0 $((n - 1))); do
		"${storm_tmux[@]}" pipe-pane -t "storm:$index" "cat >>$dir/serial-$index.log"
	done
	local -a asked=() downloaded=() frame=() ready=()
	local pane deadline=$(($(date +%s) + limit)) pending=$n
	while [ "$pending" -gt 0 ] && [ "$(date +%s)" -lt "$deadline" ]; do
		pending=0
		for index in $(seq 0 $((n - 1))); do
			[ -z "${ready[$index]:-}" ] || continue
			pending=$((pending + 1))
			pane=$("${storm_tmux[@]}" capture-pane -p -t "storm:$index" 2>/dev/null || true)
			# The boot ROM's own lines, which the firmware's serial console carries.
			if [ -z "${asked[$index]:-}" ] && grep -aq 'Configuring (net0' "$dir/serial-$index.log"; then
				asked[index]=$(since "$start")
			fi
			if [ -z "${downloaded[$index]:-}" ] && grep -aEq 'node\.cpio\.\.\..* ok' "$dir/serial-$index.log"; then
				downloaded[index]=$(since "$start")
			fi
			if [ -z "${frame[$index]:-}" ] && complete_frame "$pane"; then frame[index]=$(since "$start"); fi
			if grep -Eq '│  State +READY ' <<<"$pane"; then ready[index]=$(since "$start"); fi
		done
		sleep 0.2
	done
	# The boot server's part is over once every node is READY.
	local cpu_ms sent
	cpu_ms=$(cgroup_cpu_ms)
	sent=$(($(bridge_tx_bytes) - sent_before))
	# The last node's datagram follows its READY by a few seconds at most.
	deadline=$(($(date +%s) + 20))
	while [ "$(grep -c . "$dir/discovery.log" 2>/dev/null || echo 0)" -lt "$n" ] && [ "$(date +%s)" -lt "$deadline" ]; do
		sleep 0.5
	done
	for index in $(seq 0 $((n - 1))); do
		printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$run" "$index" "${asked[$index]:--}" "${downloaded[$index]:--}" \
			"${frame[$index]:--}" "${ready[$index]:--}" >>"$art/nodes.tsv"
	done
	local datagrams senders leases acks served
	datagrams=$(grep -c . "$dir/discovery.log" 2>/dev/null || echo 0)
	senders=$(awk '{ print $4 }' "$dir/discovery.log" 2>/dev/null | sort -u | grep -c . || true)
	leases=$(boot_server_leases)
	acks=$(grep -c 'DHCPACK(' "$dir/boot-server/dnsmasq.log" || true)
	served=$(grep -c 'response:200' "$dir/boot-server/httpd.log" || true)
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$run" "$cpu_ms" "$sent" "$leases" "$acks" "$served" \
		"$datagrams" "$senders" "$load" >>"$art/rounds.tsv"
	stop_round
}

# summarise N: one line of storm.tsv from the rounds of N nodes. Each figure is first
# taken over the nodes of a round (their median, or their worst), then over the rounds:
# the median of the rounds, with the lowest and the highest round beside it.
summarise() {
	awk -F'\t' -v n="$1" -v image="$image_bytes" '
		function median(list, count,   i, j, t, v) {
			for (i = 1; i <= count; i++) v[i] = list[i]
			for (i = 2; i <= count; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
			if (count == 0) return "-"
			return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
		}
		function low(list, count,   i, m) { m = list[1]; for (i = 2; i <= count; i++) if (list[i] < m) m = list[i]; return count ? m : "-" }
		function high(list, count,   i, m) { m = list[1]; for (i = 2; i <= count; i++) if (list[i] > m) m = list[i]; return count ? m : "-" }
		# round_figure NAME: the rounds'"'"' median, lowest and highest of NAME.
		function round_figure(name,   r, list, count) {
			count = 0
			for (r = 1; r <= rounds; r++) if ((name, r) in figure) list[++count] = figure[name, r]
			return sprintf("%s\t%s\t%s", fmt(median(list, count)), fmt(low(list, count)), fmt(high(list, count)))
		}
		function fmt(v) { return v == "-" ? v : v == int(v) ? sprintf("%d", v) : sprintf("%.1f", v) }
		FILENAME ~ /nodes.tsv$/ && $1 == n && $4 != "-" && $5 != "-" { server[$2, ++in_server[$2]] = $5 - $4 }
		FILENAME ~ /nodes.tsv$/ && $1 == n && $6 != "-" { first[$2, ++in_first[$2]] = $6 }
		FILENAME ~ /nodes.tsv$/ && $1 == n && $7 != "-" { ready[$2, ++in_ready[$2]] = $7 }
		FILENAME ~ /nodes.tsv$/ && $1 == n && $6 != "-" && $7 != "-" { stages[$2, ++in_stages[$2]] = $7 - $6 }
		FILENAME ~ /rounds.tsv$/ && $1 == n {
			r = $2; if (r > rounds) rounds = r
			if ($3 != "-") figure["cpu", r] = $3 / n
			figure["sent", r] = $4 / n / 1048576; figure["leases", r] = $5; figure["datagrams", r] = $8
		}
		END {
			for (r = 1; r <= rounds; r++) {
				per_round("frame_median", first, in_first[r], r, 0); per_round("frame_worst", first, in_first[r], r, 1)
				per_round("ready_median", ready, in_ready[r], r, 0); per_round("stages_median", stages, in_stages[r], r, 0)
				per_round("download_median", server, in_server[r], r, 0); per_round("download_worst", server, in_server[r], r, 1)
			}
			printf "%s\t%s", n, rounds
			split("frame_median frame_worst ready_median stages_median download_median download_worst cpu sent leases datagrams", names, " ")
			for (i = 1; i <= 10; i++) printf "\t%s", round_figure(names[i])
			printf "\t%.1f\n", image / 1048576
		}
		# per_round NAME VALUES COUNT ROUND WORST: the median (or the worst) of a round'"'"'s nodes.
		function per_round(name, values, count, r, worst,   i, list) {
			if (count == 0) return
			for (i = 1; i <= count; i++) list[i] = values[r, i]
			figure[name, r] = worst ? high(list, count) : median(list, count)
		}' "$art/nodes.tsv" "$art/rounds.tsv"
}

image_bytes=$(($(stat -c %s "$KERNEL_IMAGE") + $(stat -c %s "$node_image")))
image_mb=$(awk -v b="$image_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
printf 'nodes\trun\tnode\tdhcp_asked\timage_downloaded\tfirst_frame\tready\n' >"$art/nodes.tsv"
printf 'nodes\trun\tserver_cpu_ms\tbytes_sent\tleases\tdhcp_acks\thttp_200\tdatagrams\tsenders\tload\n' >"$art/rounds.tsv"
header=nodes$'\t'rounds
for name in frame_median frame_worst ready_median stages_median download_median download_worst \
	server_cpu_ms_per_node sent_mb_per_node leases datagrams; do
	header+=$'\t'$name$'\t'${name}_low$'\t'${name}_high
done
printf '%s\timage_mb\n' "$header" >"$art/storm.tsv"
echo "boot storm: N nodes at once over the network (SeaBIOS, iPXE; kernel and image $image_mb MB by HTTP),"
echo "one host thread each, $runs rounds of each N; host: $(nproc) CPUs. Seconds from the common start; each figure is"
echo "the median over the rounds [lowest-highest round] of the round's median node (worst: the round's slowest node)."
for run in $(seq 1 "$runs"); do
	for n in "$@"; do
		echo "  round $run of $runs: $n node(s)" >&2
		storm_round "$n" "$run"
	done
done
for n in "$@"; do summarise "$n" >>"$art/storm.tsv"; done

# show FIELD: a figure of storm.tsv's current line as "median [low-high]".
show() { printf '%s [%s-%s]' "${row[$1]}" "${row[$(($1 + 1))]}" "${row[$(($1 + 2))]}"; }
echo
echo "node timeline (the first frame is the boot's cost; READY adds the stages, whose simulated services pause ~25 s)"
printf '%5s  %-24s  %-24s  %8s  %-24s  %s\n' nodes "first frame" "first frame, worst" "vs alone" "READY" "READY - first frame"
alone=
while IFS=$'\t' read -r -a row; do
	[ -n "$alone" ] || alone=${row[2]}
	ratio=$(awk -v a="$alone" -v b="${row[2]}" 'BEGIN { if (a + 0 > 0 && b != "-") printf "%.2f", b / a; else print "-" }')
	printf '%5s  %-24s  %-24s  %8s  %-24s  %s\n' "${row[0]}" "$(show 2)" "$(show 5)" "$ratio" "$(show 8)" "$(show 11)"
done < <(tail -n +2 "$art/storm.tsv")
echo
echo "boot server (CPU of dnsmasq and httpd with its children; bytes it sent into the switch, per node, beside the"
echo "$image_mb MB of kernel and image; DHCP request to image downloaded, as each node's serial line shows them)"
printf '%5s  %-24s  %-24s  %-24s  %-24s  %-14s  %s\n' nodes "CPU ms per node" "MB sent per node" "DHCP to image" \
	"DHCP to image, worst" leases datagrams
while IFS=$'\t' read -r -a row; do
	printf '%5s  %-24s  %-24s  %-24s  %-24s  %-14s  %s\n' "${row[0]}" "$(show 20)" "$(show 23)" "$(show 14)" "$(show 17)" \
		"$(show 26)" "$(show 29)"
done < <(tail -n +2 "$art/storm.tsv")
echo "figures in $art (storm.tsv; per node nodes.tsv, per round rounds.tsv); bench/node/storm-plot.sh draws them"

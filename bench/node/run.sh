#!/usr/bin/env bash
# Benchmark of the console on the example node (run by hand; it is not a timed test):
#   bench/node/run.sh [BOOTS] [IDLE_SECONDS]      (defaults 3 and 60)
# 1. Boot to the first complete frame on ttyS0, against the floor of what a terminal
#    can show at boot: a getty's login prompt on the same image, with the console's
#    unit masked on ttyS0 (so systemd starts its serial getty there). For each of BOOTS
#    pairs of boots, from the emulator's start until the serial pane holds the whole
#    status window (title, rows, help line), and until it holds the login prompt; the
#    ratio of the two means is the figure (the goal is at most 0.8). Beside each frame,
#    from inside the node (seconds since its boot), when the kernel handed over to
#    systemd, when the console's unit started and when the console program itself ran.
# 2. Idle cost on the node that reached READY: CPU time and memory of the console on
#    ttyS0 and on tty1 over IDLE_SECONDS, next to agetty on tty2 over the same
#    seconds, as the scale of what waiting at a terminal costs at the least.
# The node boots over the network under BIOS; ONDRELA_NODE_BOOT=uefi or kernel (the
# emulator loads kernel and image itself) measures the other ways.
# Needs what the node test needs (bash scripts/setup-tests.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
boots=${1:-3}
idle=${2:-60}
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
# shellcheck source=tests/node/node_lib.sh
. "$top/tests/node/node_lib.sh"
node_prepared_network "$0" "$@"
art=$node_build/node-bench
boot_path=${ONDRELA_NODE_BOOT:-bios}
trap node_stop EXIT

since_start() { awk -v a="$node_boot_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
monotonic_of() {  # monotonic_of UNIT PROPERTY: seconds since boot
	node_agent "systemctl show -p $2 --value $1" | awk '{ printf "%.1f", $1 / 1000000 }'
}

# first_frame: seconds from the emulator's start to the whole status window on ttyS0.
first_frame() {
	local deadline=$(($(date +%s) + 300)) pane
	while [ "$(date +%s)" -lt "$deadline" ]; do
		pane=$(node_pane)
		if grep -q 'Ondrela status' <<<"$pane" && grep -q 'F1 Help   F2 Diagnostics' <<<"$pane" &&
			grep -q '└' <<<"$pane" && grep -Eq '│  Progress' <<<"$pane"; then
			since_start
			return 0
		fi
		sleep 0.1
	done
	return 1
}
# login_prompt: seconds from the emulator's start to a getty's login prompt on ttyS0.
login_prompt() {
	local deadline=$(($(date +%s) + 300))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		if node_pane | grep -q 'login: *$'; then
			since_start
			return 0
		fi
		sleep 0.1
	done
	return 1
}

echo "boot to the first complete frame on ttyS0, and to a getty's login prompt with the console masked (emulator start, seconds)"
frames=()
prompts=()
for boot in $(seq 1 "$boots"); do
	node_boot "$art" "$boot_path" vorn.simulate=normal ondrela.serial_term=screen
	frame=$(first_frame) || { echo "boot $boot: no frame within 300 s" >&2; exit 1; }
	# The node's own clock at that moment (the agent answers in well under a second).
	frame_uptime=$(node_agent 'cut -d" " -f1 /proc/uptime' 10 || echo '?')
	node_wait_agent 120 || { echo "boot $boot: no agent" >&2; exit 1; }
	userspace=$(node_agent 'systemd-analyze time' | sed -n '1s/^Startup finished in //p' || true)
	unit=$(monotonic_of vorn-ondrela-console@ttyS0.service ExecMainStartTimestampMonotonic)
	kernel_done=$(node_agent 'systemctl show -p UserspaceTimestampMonotonic --value' | awk '{ printf "%.1f", $1 / 1000000 }')
	# The program's own start is in its stat line (a Type=idle unit would hold it back
	# after the unit's start).
	exec_at=$(node_agent 'pid=$(systemctl show -p MainPID --value vorn-ondrela-console@ttyS0.service); awk -v hz=$(getconf CLK_TCK) "{ printf \"%.1f\", \$22 / hz }" /proc/$pid/stat')
	node_stop
	node_boot "$art" "$boot_path" vorn.simulate=normal systemd.mask=vorn-ondrela-console@ttyS0.service
	prompt=$(login_prompt) || { echo "boot $boot: no login prompt within 300 s" >&2; exit 1; }
	printf 'boot %d: frame at %s s, login prompt at %s s; inside the node: systemd started at %s s, the console unit at %s s, the console program at %s s, the frame at about %s s%s\n' \
		"$boot" "$frame" "$prompt" "$kernel_done" "$unit" "$exec_at" "$frame_uptime" "${userspace:+ (systemd-analyze: $userspace)}"
	frames+=("$frame")
	prompts+=("$prompt")
	node_stop
done
printf '%s\n' "${frames[*]}" "${prompts[*]}" | awk '
	NR == 1 { for (i = 1; i <= NF; i++) f += $i; f /= NF }
	NR == 2 { for (i = 1; i <= NF; i++) p += $i; p /= NF }
	END { printf "first frame %.1f s, login prompt %.1f s (means): ratio %.2f (goal: at most 0.80)\n", f, p, f / p }'

node_boot "$art" "$boot_path" vorn.simulate=normal ondrela.serial_term=screen
node_wait_pane 300 'State +READY' || { echo "no READY" >&2; exit 1; }
node_agent 'systemctl start getty@tty2.service' >/dev/null
node_wait_agent_true 30 'pgrep -f "agetty.*tty2"'

# sample NAME PID: utime+stime in clock ticks and the resident set in kB.
sample() {
	node_agent "awk '{ print \$14 + \$15 }' /proc/$1/stat; awk '/^VmRSS/ { print \$2 }' /proc/$1/status"
}
pids=(
	"console on ttyS0:$(node_agent 'systemctl show -p MainPID --value vorn-ondrela-console@ttyS0.service')"
	"console on tty1:$(node_agent 'systemctl show -p MainPID --value vorn-ondrela-console@tty1.service')"
	"agetty on tty2:$(node_agent 'systemctl show -p MainPID --value getty@tty2.service')"
)
hz=$(node_agent 'getconf CLK_TCK')
declare -A before
for entry in "${pids[@]}"; do before[$entry]=$(sample "${entry##*:}" | head -n 1); done
start=$(date +%s.%N)
# The idle minute itself: nothing to poll for, the node is left alone for it.
sleep "$idle"
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "idle on the READY node over $elapsed s (host seconds; CPU in ms of the node's clock)"
for entry in "${pids[@]}"; do
	read -r ticks rss < <(sample "${entry##*:}" | paste -sd' ')
	cgroup=
	case $entry in
	"console on ttyS0"*) cgroup=vorn-ondrela-console@ttyS0.service ;;
	"console on tty1"*) cgroup=vorn-ondrela-console@tty1.service ;;
	"agetty on tty2"*) cgroup=getty@tty2.service ;;
	esac
	memory=$(node_agent "cat /sys/fs/cgroup/system.slice/system-*.slice/$cgroup/memory.current 2>/dev/null | head -n 1")
	awk -v name="${entry%:*}" -v t0="${before[$entry]}" -v t1="$ticks" -v hz="$hz" -v s="$elapsed" -v rss="$rss" -v mem="$memory" \
		'BEGIN { printf "  %-17s CPU %6.0f ms (%.3f%% of one CPU)  RSS %6d kB  cgroup memory %6.0f kB\n", name, (t1 - t0) * 1000 / hz, (t1 - t0) * 100 / hz / s, rss, mem / 1024 }'
done

#!/usr/bin/env bash
# The toolkit on a booted node: the example node image (scripts/lib/node/build-image.sh)
# under the emulator, systemd starting the console on ttyS0 and tty1, the simulated
# Ondrela services playing a boot, the serial line in a tmux pane of 100x30 and a root
# agent on a virtio console for looking inside.
#
# usage: node_test.sh BUILD_DIR SCENARIO
#   full     the normal boot over the network under BIOS (SeaBIOS, the card's iPXE ROM,
#            DHCP, TFTP, HTTP): full screen to READY, the boot's own facts on F2, tty1,
#            F3, F12, a killed console, the modules, the discovery datagram, a clean
#            journal, journald restarted
#   uefi     the same boot and checks under UEFI firmware
#   verified the verified boot (Secure Boot firmware, the rack's signed image by HTTP
#            boot): a rogue server's image refused, then the rack's booted with the
#            node's words from SMBIOS, an unsigned module refused, the signed ones loaded
#   rack     two nodes boot over the network at once: two leases, two datagrams
#   twins    two nodes with one MAC: both DEGRADED with the address conflict, each with
#            its own serial; the one left alone healthy again
#   squatter another host holds the node's leased address: DEGRADED naming its MAC, then
#            healthy once it let the address go
#   nolease  the boot server never answers the node's DHCP client: DEGRADED while the
#            network stage retries, then FAILED, recovery shown, F2 with the texts whole
#   latelease  the boot server answers only after a while: DEGRADED with the countdown,
#            then READY; the serial terminal is of type xterm-kitty
#   leaselost  the lease lost after READY (the server moves the node): DEGRADED at once
#            with no address, then READY with the new one
#   httpcut  the boot server stops mid-download under BIOS: nothing of it left running,
#            the failed download, its retries and what to check on the serial line; a
#            node without a script told so
#   plain    vorn.console=plain, and the action service crashes mid-stage
#   crash    the action service crashes mid-stage under the full screen, on a terminal
#            named alacritty: FAILED with its error, and systemd's line in F3
#   garbage  the services write garbage into every stage file and the state file
#   failed   the action fails: the State in red, error and recovery shown
#   degraded registration retries: the State in brown, the countdown against the real
#            retries, then READY; Ctrl-L after the terminal changed size; a static
#            network
#   bmc      the node behind its BMC, booted over the network: powered on by the BMC, its
#            console through serial-over-LAN (F1, F12, a second session refused, the
#            session left mid-frame, a later operator's Ctrl-L), power cycle and off
#   slowline a 9600-baud line (the relay at 960 B/s) with the progress changing every
#            second: the line not filled, F1 within what its own bytes take
#   consoles the rack's console server holding the node's console: a spy, a refused
#            second writer, the log, a later operator's Ctrl-L
#   demo     the demo's image: F12 asks for root's password (Ctrl-D, a wrong one, the
#            right one), no test agent; full and uefi also check su, tty2 and the sandboxes
# The scenarios whose point is not the boot path load kernel and image into the
# emulator directly (no firmware and download to wait for); their network stage takes
# its lease from the same boot server all the same, except degraded's static one.
# Artefacts (serial log, screendumps, pane texts, journal) stay in BUILD_DIR/node-test/SCENARIO.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
scenario=${2:?scenario}
export ONDRELA_BUILD_DIR=$build
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
# shellcheck source=tests/node/node_lib.sh
. "$top/tests/node/node_lib.sh"
# shellcheck source=tests/node/rogue_server.sh
. "$top/tests/node/rogue_server.sh"

if [ "${ONDRELA_NODE_NETNS:-}" != 1 ]; then
	if [ ! -f "$node_kernel_cache/kernel.env" ] || [ ! -f "$build/node/base/.ondrela-base" ]; then
		echo "FAIL: the node's kernel or base root file system is not prepared in $build;" \
			"run bash scripts/setup-tests.sh (bash scripts/test.sh does) first"
		exit 1
	fi
	# A missing base would come from the package archive; the private network has no way out.
	node_prepare >/dev/null || { echo "FAIL: the node image did not build"; exit 1; }
fi
node_private_network "$0" "$@"
node_prepare >/dev/null || exit 1
art=$build/node-test/$scenario

failures=0
check() {  # check NAME FUNCTION [ARG...]: one named check; its messages are its reasons
	local name=$1 output status started took
	shift
	started=$(date +%s.%N)
	output=$("$@" 2>&1)
	status=$?
	took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }')
	if [ "$status" -eq 0 ]; then
		echo "PASS $name ($took)"
	else
		echo "FAIL $name ($took)"
		failures=$((failures + 1))
	fi
	[ -z "$output" ] || sed 's/^/    /' <<<"$output"
	return "$status"
}
# Ends the check (each runs in a subshell of its own) with its reason.
die_check() { echo "$*"; exit 1; }
finish() {
	echo "checks done after $(awk -v a="${node_boot_started:-0}" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }') s of the node's run"
	# Only from a node still up: a powered-off one would keep each question waiting.
	if [ -n "${node_agent_in:-}" ] && [ "$(node_agent 'echo up' 3 2>/dev/null)" = up ]; then
		node_agent 'journalctl -b --no-pager -o short-monotonic' 60 >"$art/journal.txt" 2>&1 || true
		node_agent 'dmesg' 30 >"$art/dmesg.txt" 2>&1 || true
	fi
	node_stop
	rack_stop
	kernel_nodes_stop
	if [ "$failures" -gt 0 ]; then
		echo "$failures check(s) failed; serial log, screendumps and journal kept in $art"
		exit 1
	fi
	echo "artefacts in $art"
	exit 0
}

# --- checks shared by the scenarios ---

# The State row of the status window in one capture with colours (node_pane_colours):
# its value and the colour pair it is drawn in. Both come from the same capture, since
# the console may repaint between two.
state_value() {
	sed 's/\x1b\[[0-9;]*m//g' <<<"$1" | sed -n 's/.*│  State  *\([A-Z_]*\) .*/\1/p' | head -n 1
}
state_colour() {
	# tmux -e writes only the changes of the SGR state, so follow them along the line
	# up to the State value: prints FOREGROUND/BACKGROUND, e.g. 32/47.
	grep -m1 'State' <<<"$1" | awk '{
		line = $0; fg = "-"; bg = "-"
		sub(/State.*/, "", line); rest = substr($0, length(line) + 1)
		# The text from "State" to the value, then the value itself.
		if (!match(rest, /^State(\033\[[0-9;]*m| )*/)) exit
		prefix = line substr(rest, 1, RLENGTH)
		while (match(prefix, /\033\[[0-9;]*m/)) {
			n = split(substr(prefix, RSTART + 2, RLENGTH - 3), codes, ";")
			if (n == 0) { fg = "-"; bg = "-" }
			for (i = 1; i <= n; i++) {
				c = codes[i] + 0
				if (c == 0) { fg = "-"; bg = "-" }
				else if (c >= 30 && c <= 37) fg = c
				else if (c >= 40 && c <= 47) bg = c
			}
			prefix = substr(prefix, RSTART + RLENGTH)
		}
		print fg "/" bg
	}'
}

t_first_frame() {
	node_wait_pane 300 'Ondrela status' || die_check "no status window on ttyS0 within 300 s"
	node_wait_pane 10 'F1 Help +F2 Diagnostics +F3 Logs +F12 Shell' || die_check "no help line"
	stat -c %s "$node_art/serial.log" >"$node_art/serial-at-first-frame"
	echo "first frame after $(awk -v a="$node_boot_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
}

# SeaBIOS's serial console turns the terminal's automatic margins off; the node turns
# them on again for line mode and the shell.
t_margins_on() {
	[ "$("${node_tmux[@]}" display -p -t node '#{wrap_flag}')" = 1 ] || die_check "the terminal's margins are still off"
}

# From the first frame on, neither the kernel nor systemd wrote on the console's line.
t_no_boot_messages() {
	local offset written
	offset=$(cat "$node_art/serial-at-first-frame" 2>/dev/null) || die_check "no first frame seen"
	written=$(tail -c +"$((offset + 1))" "$node_art/serial.log" | tr -d '\000' |
		grep -aE '\[ *[0-9]+\.[0-9]+\] |\[  OK  \]|\[FAILED\]|A start job is running|Started |Reached target' | head -n 5)
	[ -z "$written" ] || die_check "boot messages over the screen:"$'\n'"$written"
}

t_no_login_prompt() {
	grep -a -q 'login:' "$node_art/serial.log" && die_check "a login prompt appeared on ttyS0"
	local invocation
	invocation=$(node_agent 'systemctl show -p InvocationID --value serial-getty@ttyS0.service getty@tty1.service')
	[ -z "$(tr -d '[:space:]' <<<"$invocation")" ] || die_check "a getty ran: $invocation"
}

# A serial line carries no size: the console asks the terminal, and the screen fills
# the pane, help line on its last row.
t_serial_size() {
	local size pane
	size=$(node_agent 'stty -F /dev/ttyS0 size')
	[ "$size" = "$node_rows $node_columns" ] || die_check "ttyS0 is $size, the pane $node_rows $node_columns"
	pane=$(node_settled_pane)
	sed -n "${node_rows}p" <<<"$pane" | grep -q '^ F1 Help   F2 Diagnostics' ||
		die_check "the help line is not on the pane's last row:"$'\n'"$pane"
}

t_agent() { node_wait_agent 180 || die_check "the test agent never answered on hvc0"; }

# Follows the boot to READY; every State seen is drawn in its severity's colour
# (green on light grey for normal states).
t_follows_to_ready() {
	local deadline=$(($(date +%s) + 300)) pane state colour seen=
	while [ "$(date +%s)" -lt "$deadline" ]; do
		pane=$(node_pane_colours)
		state=$(state_value "$pane")
		colour=$(state_colour "$pane")
		if [ -n "$state" ] && [[ $seen != *" $state:"* ]]; then
			seen+=" $state:$colour"
			# green on light grey
			[ "$colour" = 32/47 ] || die_check "State $state drawn in '$colour'"
		fi
		[ "$state" = READY ] && { echo "states seen:$seen"; return 0; }
		sleep 0.3
	done
	die_check "no READY within 300 s; states seen:$seen"
}

# The address the node should hold: its lease from the boot server, or the static one.
expected_address() {
	if [ "${node_static:-0}" = 1 ]; then
		echo "$node_static_address"
	else
		local lease
		lease=$(boot_server_lease "$(node_mac 0)")
		[ -n "$lease" ] && echo "$lease/24"
	fi
}

t_network_values() {
	local address mac pane expected method=DHCP
	[ "${node_static:-0}" = 1 ] && method=Static
	expected=$(expected_address) || die_check "the boot server leased nothing to $(node_mac 0)"
	address=$(node_agent "ip -o -4 address show dev eth0 scope global | awk '{ print \$4 }'")
	mac=$(node_agent 'cat /sys/class/net/eth0/address')
	[ "$address" = "$expected" ] || die_check "eth0 holds '$address', not '$expected'"
	pane=$(node_settled_pane)
	local row
	for row in "Interface +eth0 +Link +up" "Method +$method" "Address +$address " "MAC +$mac " \
		"Vorn server +$node_host_address:$node_port "; do
		grep -Eq "│  $row" <<<"$pane" || die_check "no row '$row' on the screen:"$'\n'"$pane"
	done
}

# tty1 carries the console as well: its text in /dev/vcs1 (one row after another, as
# wide as the display: 80 columns of VGA text under BIOS, far more on UEFI's frame
# buffer), its picture kept.
t_tty1() {
	local text
	text=$(node_agent 'fold -w "$(stty -F /dev/tty1 size | cut -d" " -f2)" /dev/vcs1')
	grep -q 'Ondrela status' <<<"$text" || die_check "no status window on tty1:"$'\n'"$text"
	grep -Eq 'State +READY' <<<"$text" || die_check "tty1 does not show READY:"$'\n'"$text"
	grep -q 'login:' <<<"$text" && die_check "a login prompt on tty1"
	printf '%s\n' "$text" >"$art/tty1.txt"
	node_screendump "$art/tty1.png" || die_check "no screendump of tty1"
}

console_pid() { node_agent "systemctl show -p MainPID --value vorn-ondrela-console@$1.service"; }

# A line as one of our services writes it: from a unit of ours, which the journal records
# itself (a name a program gives itself selects nothing), under the registration stage's
# identifier.
service_line() {
	node_agent "systemd-run --quiet --wait --collect --unit=vorn-ondrela-journal-probe-$RANDOM \
		-p SyslogIdentifier=vorn-ondrela-registration echo $1" >/dev/null
}

# F3 lists the services' journal lines from journald and follows new ones, also
# across a restart of journald while the viewer is open.
t_journal_view() {
	local token pid_before
	pid_before=$(console_pid ttyS0)
	node_keys F3
	node_wait_pane 20 'Ondrela logs' || die_check "F3 opened no journal view"
	node_wait_pane 20 'vorn-ondrela-action +image installed' ||
		die_check "the action service's last line is not listed:"$'\n'"$(node_pane)"
	# Older lines (systemd's about our units among them) are above: scroll up to it.
	local pages=0
	until node_pane | grep -Eq 'vorn-ondrela-regi.* discovery packet sent'; do
		[ "$pages" -lt 6 ] || die_check "the registration service's line is not listed:"$'\n'"$(node_pane)"
		node_keys PPage
		pages=$((pages + 1))
		sleep 1
	done
	node_keys End
	token=follow-$RANDOM
	service_line "$token"
	node_wait_pane 20 "vorn-ondrela-regi.* $token" || die_check "a new journal line did not appear"
	node_agent 'systemctl restart systemd-journald' >/dev/null || die_check "journald did not restart"
	token=after-restart-$RANDOM
	service_line "$token"
	node_wait_pane 30 "vorn-ondrela-regi.* $token" ||
		die_check "no new line after journald restarted:"$'\n'"$(node_pane)"
	[ "$(console_pid ttyS0)" = "$pid_before" ] || die_check "the console did not survive the journald restart"
	node_pane >"$art/pane-journal.txt"
	node_keys Escape
	node_wait_pane 10 'Ondrela status' || die_check "Esc did not return to the status window"
}

# F12, Open: the maintenance shell on a fresh screen, interactive on the serial line
# (under the unit, whose standard error goes to the journal): its prompt, its errors on
# the screen, job control, Ctrl-C ending the foreground command and not the shell; exit
# returns to a repainted status window.
t_maintenance_shell() {
	local token=shell-$RANDOM
	node_keys F12
	node_wait_pane 10 'Open a root maintenance shell' || die_check "F12 asked nothing"
	node_keys Enter
	node_wait_pane 20 'Ondrela maintenance shell' || die_check "no shell banner:"$'\n'"$(node_pane)"
	node_pane | head -n 1 | grep -q '^Ondrela maintenance shell' ||
		die_check "the banner is not on a fresh screen:"$'\n'"$(node_pane)"
	node_wait_pane 20 '^root@ondrela-node:[^ ]*#' || die_check "no prompt:"$'\n'"$(node_pane)"
	node_keys "echo $token-\$((6 * 7))" Enter
	node_wait_pane 20 "^$token-42" || die_check "the shell did not run the command:"$'\n'"$(node_pane)"
	node_keys 'ls /nonexistent-ondrela' Enter
	node_wait_pane 20 "^ls: cannot access '/nonexistent-ondrela': No such file or directory" ||
		die_check "the shell's error is not on the screen:"$'\n'"$(node_pane)"
	node_keys 'echo "flags $-"' Enter
	node_wait_pane 20 '^flags [a-zA-Z]*i' || die_check "the shell is not interactive:"$'\n'"$(node_pane)"
	node_wait_pane 1 '^flags [a-zA-Z]*m' || die_check "the shell has no job control:"$'\n'"$(node_pane)"
	node_keys 'sleep 30' Enter
	node_wait_agent_true 20 'pgrep -t ttyS0 -x sleep' || die_check "sleep did not start"
	node_keys C-c
	node_wait_agent_true 20 '! pgrep -t ttyS0 -x sleep' || die_check "Ctrl-C did not end the foreground sleep"
	node_keys "echo alive-\$((6 * 7))" Enter
	node_wait_pane 20 '^alive-42' || die_check "Ctrl-C ended the shell:"$'\n'"$(node_pane)"
	node_agent 'journalctl -b -u vorn-ondrela-console@ttyS0 -o cat' | grep -q nonexistent-ondrela &&
		die_check "the shell's error went to the journal"
	node_pane >"$art/pane-shell.txt"
	node_keys exit Enter
	node_wait_pane 20 'F1 Help +F2 Diagnostics' || die_check "exit did not return to the status window"
	node_wait_pane 5 'State +READY' || die_check "the status window was not repainted"
	node_pane | grep -q "$token" && die_check "shell output left on the repainted screen:"$'\n'"$(node_pane)"
	return 0
}

# kill -9 of the console: systemd starts it again on the same terminal; the getty
# of that terminal still never runs.
t_killed_console() {
	local old new deadline
	old=$(console_pid ttyS0)
	[ "${old:-0}" -gt 0 ] || die_check "no console process on ttyS0"
	node_agent "kill -9 $old" >/dev/null
	deadline=$(($(date +%s) + 20))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		new=$(console_pid ttyS0)
		[ "${new:-0}" -gt 0 ] && [ "$new" != "$old" ] && break
		sleep 0.3
	done
	[ "${new:-0}" -gt 0 ] && [ "$new" != "$old" ] || die_check "the console was not restarted within 20 s"
	[ "$(node_agent "readlink /proc/$new/fd/0")" = /dev/ttyS0 ] || die_check "the new console is not on ttyS0"
	node_wait_pane 20 'F1 Help +F2 Diagnostics' || die_check "no status window after the restart"
	node_wait_pane 10 'State +READY' || die_check "the restarted console does not show READY"
	node_pane >"$art/pane-restarted.txt"
}

# dummy0 from modules-load.d, our module from DKMS, links of kind dummy count.
t_dummy() {
	local path before after
	node_agent 'ip -br link show dummy0' >/dev/null || die_check "no dummy0 at boot"
	path=$(node_agent 'modinfo -n dummy')
	[[ $path == */updates/dkms/dummy.ko* ]] || die_check "dummy is loaded from $path, not from DKMS"
	node_agent 'ip link add nodecheck0 type dummy && ip link set nodecheck0 up && ip address add 10.99.0.1/24 dev nodecheck0' ||
		die_check "ip link add type dummy failed"
	before=$(node_agent 'cat /sys/class/net/nodecheck0/statistics/tx_packets')
	node_agent 'ping -c 5 -i 0.2 -W 1 10.99.0.2' >/dev/null
	after=$(node_agent 'cat /sys/class/net/nodecheck0/statistics/tx_packets')
	[ "$((after - before))" -ge 5 ] || die_check "tx_packets went from $before to $after for five pings"
	node_agent 'ip link del nodecheck0' || die_check "the link could not be removed"
}

# symwatch on the test symbol of symwatch_target (built here with Kbuild, sent
# over the agent line): a write is logged with a stack dump.
t_symwatch() {
	local dir=$art/symwatch_target log
	cp -r "$top/kernel/tests/symwatch_target" "$dir"
	make -s -C "$KERNEL_HEADERS" M="$dir" modules >"$art/symwatch_target.log" 2>&1 ||
		die_check "symwatch_target did not build: $(tail -5 "$art/symwatch_target.log")"
	strip --strip-debug "$dir/symwatch_target.ko"
	sign_test_module "$dir/symwatch_target.ko" || die_check "the test module could not be signed"
	node_agent "base64 -d >/tmp/symwatch_target.ko <<'END'
$(base64 -w76 "$dir/symwatch_target.ko")
END" || die_check "the test module did not reach the node"
	node_agent 'insmod /tmp/symwatch_target.ko && modprobe symwatch ksym=symwatch_target_value' ||
		die_check "symwatch did not load on symwatch_target_value"
	node_agent 'echo 5 >/sys/module/symwatch_target/parameters/value'
	log=$(node_agent 'dmesg')
	grep -q 'symwatch_target_value value is changed' <<<"$log" || die_check "no write logged"
	grep -q 'Dump stack from sample_hbp_handler' <<<"$log" || die_check "no stack dump logged"
	node_agent 'rmmod symwatch symwatch_target' || die_check "the modules did not unload"
}

# The listener outside the node received exactly one datagram from port 301,
# holding the packet the registration stage wrote.
t_discovery_datagram() {
	local lines sent
	lines=$(cat "$art/discovery.log" 2>/dev/null)
	[ "$(wc -l <<<"$lines")" -eq 1 ] && [ -n "$lines" ] || die_check "datagrams received: '$lines'"
	local address
	address=$(expected_address) || die_check "no lease for the node"
	[[ $lines == "datagram 1 from ${address%/*} port 301 bytes "* ]] || die_check "$lines"
	sent=$(node_agent 'base64 -w0 /run/vorn/discovery.packet')
	[ "$sent" = "$(base64 -w0 "$art/discovery.log.1")" ] || die_check "the datagram's bytes differ from the packet"
}

# Nothing of ours failed, crashed or warned during the boot.
t_clean_journal() {
	local failed errors kernel tainted
	failed=$(node_agent 'systemctl list-units --failed --no-legend --plain')
	[ -z "$failed" ] || die_check "failed units: $failed"
	errors=$(node_agent 'journalctl -b -p err --no-pager -o cat' | grep -Ei 'vorn|ondrela|dummy|symwatch|segfault|core dump')
	[ -z "$errors" ] || die_check "errors in the journal: $errors"
	kernel=$(node_agent 'dmesg' | grep -E 'WARNING:|BUG:|Call Trace|segfault|general protection')
	[ -z "$kernel" ] || die_check "kernel log: $kernel"
	# Out-of-tree (4096) and unsigned (8192) modules are expected; nothing else.
	tainted=$(node_agent 'cat /proc/sys/kernel/tainted')
	[ "$((tainted & ~(4096 | 8192)))" -eq 0 ] || die_check "kernel tainted $tainted"
}

# /run full: a stage update cannot be written, journald cannot store; the console
# keeps showing the last record and its frame, and F3 still opens.
t_full_run() {
	local pid pane
	pid=$(console_pid ttyS0)
	node_agent 'dd if=/dev/zero of=/run/ondrela-fill bs=1M 2>/dev/null; df -h /run | tail -n 1'; echo
	node_agent '. /usr/local/lib/vorn-simulated/stage-lib.sh && stage action RUNNING 1 "Rewriting image" PROGRESS_PERCENT=5' >/dev/null &&
		die_check "a stage file was written on a full /run"
	node_agent 'grep -q "^STATE=READY" /run/vorn/status/action.env' || die_check "the last action record was lost"
	node_keys F3
	node_wait_pane 20 'Ondrela logs' || die_check "F3 did not open with /run full"
	node_keys Escape
	node_wait_pane 10 'F1 Help +F2 Diagnostics' || die_check "Esc did not return with /run full"
	pane=$(node_settled_pane)
	grep -Eq 'State +READY' <<<"$pane" || die_check "the screen no longer shows READY:"$'\n'"$pane"
	[ "$(console_pid ttyS0)" = "$pid" ] || die_check "the console restarted with /run full"
	node_agent 'rm -f /run/ondrela-fill' || die_check "could not free /run"
}

# --- the scenarios ---

# boot_node as node_boot; a node that does not even start is a failure of its own.
boot_node() {
	node_boot "$@" && return 0
	echo "FAIL the node did not start"
	failures=$((failures + 1))
	return 1
}

# The whole node checked after a boot over the network under FIRMWARE (bios, uefi).
network_booted_node() {
	local firmware=$1
	boot_node "$art" "$firmware" vorn.simulate=normal ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "the node booted over the network: DHCP, its script by TFTP, kernel and image by HTTP" t_network_boot
	check "the console follows the boot to READY, State in green" t_follows_to_ready
	check "F2 shows the boot as it happened: firmware, loader, BOOTIF's card, the lease" t_boot_facts "$firmware"
	check "no login prompt on ttyS0 or tty1, no getty ran" t_no_login_prompt
	check "the screen shows what the network stage configured" t_network_values
	check "the console learned the serial terminal's size and fills it" t_serial_size
	check "no boot message on the screen after the first frame" t_no_boot_messages
	check "the serial terminal wraps long lines again after the firmware's console" t_margins_on
	node_pane >"$art/pane-ready.txt"
	node_screendump "$art/ttyS0-ready.png" >/dev/null || true
	check "tty1 shows the console too" t_tty1
	check "no login prompt on tty2 when switched to, no automatic terminals" t_no_login_tty2
	check "the discovery listener got one datagram from port 301 with the packet" t_discovery_datagram
	check "the boot's journal and kernel log hold no error of ours" t_clean_journal
	check "no empty password; an unprivileged account's su is refused" t_su_refused
	check "the stage services run sandboxed, each rated OK" t_unit_exposure
	check "F3 lists and follows the services' journal lines, across a journald restart" t_journal_view
	check "F12 opens an interactive maintenance shell on ttyS0, exit repaints the screen" t_maintenance_shell
	check "a killed console is restarted on its terminal, no getty" t_killed_console
	check "no login prompt after the restart" t_no_login_prompt
	check "dummy0 at boot, links of kind dummy count packets" t_dummy
	check "symwatch logs a write to a watched symbol" t_symwatch
	check "with /run full the console keeps its last record and its keys" t_full_run
}
scenario_full() { network_booted_node bios; }
scenario_uefi() { network_booted_node uefi; }

# What the boot server saw: an iPXE DHCP exchange, the two scripts by TFTP, the kernel
# and the image by HTTP; what the node holds: BOOTIF naming its card.
t_network_boot() {
	local log=$boot_server_dir/dnsmasq.log mac
	mac=$(node_mac 0)
	grep -q "DHCPACK(rack0) [0-9.]* $mac" "$log" || die_check "no DHCP lease for $mac: $(tail -5 "$log")"
	grep -q 'user class: iPXE' "$log" || die_check "the boot ROM did not ask as iPXE"
	grep -q "sent $boot_server_dir/tftp/boot.ipxe" "$log" || die_check "boot.ipxe was not sent by TFTP"
	grep -q "sent $boot_server_dir/tftp/nodes/${mac//:/-}.ipxe" "$log" || die_check "the node's script was not sent"
	[ "$(grep -c 'response:200' "$boot_server_dir/httpd.log")" -eq 2 ] ||
		die_check "HTTP answers: $(cat "$boot_server_dir/httpd.log")"
	node_agent 'cat /proc/cmdline' | grep -Eq "(^| )BOOTIF=01-${mac//:/-}( |$)" ||
		die_check "no BOOTIF for $mac on the kernel command line: $(node_agent 'cat /proc/cmdline')"
}

# F2, the diagnostics report, against what the boot did: the firmware the node has
# (EFI variables in sysfs only under UEFI), no loader word beside BOOTIF, the card
# BOOTIF names, DHCP's address, gateway and DNS server.
t_boot_facts() {
	local firmware=$1 want efi mac interface address pane
	case $firmware in bios) want=BIOS efi=no ;; uefi) want=UEFI efi=yes ;; esac
	[ "$(node_agent 'test -d /sys/firmware/efi && echo yes || echo no')" = "$efi" ] ||
		die_check "the node's /sys/firmware/efi does not fit a $want boot"
	mac=$(node_mac 0)
	interface=$(node_agent "grep -l '^$mac\$' /sys/class/net/*/address | cut -d/ -f5")
	address=$(expected_address) || die_check "no lease"
	pane=$(diagnostics_pages) || die_check "$pane"
	printf '%s\n' "$pane" >"$art/pane-diagnostics.txt"
	local row
	for row in "Firmware: $want" "Boot loader: PXE \(unknown loader\)" "Interface: $interface" "Method: DHCP" \
		"Address: $address" "MAC: $mac" "Gateway: $node_host_address" "DNS: $node_host_address" \
		"Server: $node_host_address:$node_port"; do
		grep -Eq "  $row +│" <<<"$pane" || die_check "no '$row' on F2:"$'\n'"$pane"
	done
	node_keys Escape
	node_wait_pane 10 'F1 Help +F2 Diagnostics' || die_check "Esc did not close the report"
}
# diagnostics_pages: opens F2 and prints both pages of the report (it is longer than the
# pane: the rest is a page further down); the report stays open.
diagnostics_pages() {
	node_keys F2
	node_wait_pane 20 'Firmware: ' || { echo "F2 opened no report:"; node_pane; return 1; }
	node_settled_pane
	node_keys PageDown
	sleep 1
	node_settled_pane
}

# Waits until the State row shows WANT, drawn in COLOUR (FOREGROUND/BACKGROUND).
t_state_in_colour() {
	local want=$1 colour=$2 deadline=$(($(date +%s) + 300)) pane state= drawn
	while [ "$(date +%s)" -lt "$deadline" ]; do
		pane=$(node_pane_colours)
		state=$(state_value "$pane")
		if [ "$state" = "$want" ]; then
			drawn=$(state_colour "$pane")
			[ "$drawn" = "$colour" ] || die_check "State $want drawn in '$drawn', not $colour"
			return 0
		fi
		node_alive || die_check "the emulator ended"
		sleep 0.3
	done
	die_check "State never became $want (last '$state')"
}

scenario_failed() {
	boot_node "$art" kernel vorn.simulate=failed ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "a failed install shows State FAILED in red" t_state_in_colour FAILED 31/47
	check "error and recovery of the failed stage are shown" t_failure_rows
	node_pane >"$art/pane-failed.txt"
	node_screendump "$art/tty1-failed.png" >/dev/null || true
}
t_failure_rows() {
	local pane
	pane=$(node_settled_pane)
	grep -Eq '│  Activity +Write to /dev/vda failed: Input/output error' <<<"$pane" || die_check "$pane"
	grep -Eq 'E_DISK_WRITE' <<<"$pane" || die_check "no error code:"$'\n'"$pane"
	grep -Eq 'Check the disk, then reinstall' <<<"$pane" || die_check "no recovery:"$'\n'"$pane"
}

scenario_degraded() {
	node_static=1
	# shellcheck disable=SC2086
	boot_node "$art" kernel vorn.simulate=degraded ondrela.serial_term=screen $node_static_words || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "unanswered registration shows State DEGRADED in brown" t_state_in_colour DEGRADED 33/47
	check "the retry is shown" t_retry_rows
	check "the retry countdown ends when the retry comes" t_retry_countdown
	check "the boot recovers to READY in green" t_state_in_colour READY 32/47
	check "agent on the virtio console" t_agent || return
	check "the screen shows the static address, no DHCP asked" t_network_values
	check "the boot server saw no DHCP request from the node" t_no_dhcp
	check "Ctrl-L asks the serial terminal for its new size and lays the screen out again" t_redraw_key
	check "no boot message on the screen after the first frame" t_no_boot_messages
}
t_no_dhcp() {
	! grep -q "DHCP[A-Z]*(rack0).* $(node_mac 0)" "$boot_server_dir/dnsmasq.log" ||
		die_check "the static node asked DHCP: $(grep DHCP "$boot_server_dir/dnsmasq.log" | head -3)"
}
t_retry_rows() {
	node_wait_pane 10 'vornd did not answer' || die_check "no detail:"$'\n'"$(node_pane)"
	node_pane >"$art/pane-degraded.txt"
}
now_seconds() { date +%s.%N; }
# For each unanswered attempt: the first countdown seen ("retry in Ns") predicts the
# retry; the State leaving DEGRADED is the retry. They agree within the screen's second
# and the polling.
t_retry_countdown() {
	local deadline=$(($(date +%s) + 120)) state pane left predicted= retries=0 late
	while [ "$(date +%s)" -lt "$deadline" ] && [ "$retries" -lt 2 ]; do
		pane=$(node_pane)
		state=$(sed -n 's/.*│  State  *\([A-Z_]*\) .*/\1/p' <<<"$pane" | head -n 1)
		case $state in RUNNING | READY) break ;; esac
		if [ "$state" = DEGRADED ]; then
			left=$(sed -n 's/.*Attempt [0-9]* of 5; retry in \([0-9]*\)s.*/\1/p' <<<"$pane" | head -n 1)
			[ -z "$predicted" ] && [ -n "$left" ] &&
				predicted=$(awk -v n="$(now_seconds)" -v l="$left" 'BEGIN { printf "%.1f", n + l }')
		elif [ -n "$predicted" ]; then
			late=$(awk -v n="$(now_seconds)" -v p="$predicted" 'BEGIN { printf "%.1f", n - p }')
			echo "retry $((retries + 1)): came ${late} s after the countdown's end"
			awk -v d="$late" 'BEGIN { exit !(d >= -2.5 && d <= 2.5) }' ||
				die_check "the countdown ended ${late} s away from the retry"
			retries=$((retries + 1))
			predicted=
		fi
		sleep 0.2
	done
	# Both retries, unless the first had begun before the countdown could be read.
	[ "$retries" -ge 1 ] || die_check "saw no retry"
}
# The terminal at the far end of the serial line grows, as the operator's window
# does: the line hears nothing of it until Ctrl-L, which asks the terminal.
t_redraw_key() {
	local columns=120 rows=36 size pane
	"${node_tmux[@]}" resize-window -t node -x "$columns" -y "$rows" || die_check "the pane was not resized"
	size=$(node_agent 'stty -F /dev/ttyS0 size')
	[ "$size" = "$node_rows $node_columns" ] || die_check "ttyS0 is $size before Ctrl-L"
	node_keys C-l
	node_wait_agent_true 20 "[ \"\$(stty -F /dev/ttyS0 size)\" = '$rows $columns' ]" ||
		die_check "ttyS0 is $(node_agent 'stty -F /dev/ttyS0 size') after Ctrl-L"
	local deadline=$(($(date +%s) + 20))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		pane=$(node_settled_pane)
		sed -n "${rows}p" <<<"$pane" | grep -q '^ F1 Help   F2 Diagnostics' && break
		sleep 0.5
	done
	sed -n "${rows}p" <<<"$pane" | grep -q '^ F1 Help   F2 Diagnostics' ||
		die_check "the help line is not on row $rows:"$'\n'"$pane"
	grep -Eq 'State +READY' <<<"$pane" || die_check "no READY after the new layout:"$'\n'"$pane"
	node_pane >"$art/pane-redrawn.txt"
}

# The boot server does not know the node's MAC, so its DHCP client never gets an
# answer: the network stage retries (DEGRADED, with its countdown) and fails only after
# its attempts, saying what to check; F2 holds the texts the screen's rows cut.
scenario_nolease() {
	node_boot_server_lines=("dhcp-host=$(node_mac 0),ignore")
	boot_node "$art" kernel vorn.simulate=normal vorn.simulate.dhcp_timeout=8 vorn.simulate.dhcp_backoff=4 \
		vorn.simulate.dhcp_attempts=2 ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "the network stage waits for its lease" t_state_in_colour CONFIGURING_NETWORK 32/47
	check "no lease in time: State DEGRADED in brown while the stage retries" t_state_in_colour DEGRADED 33/47
	check "the retry and its countdown are shown" t_lease_retry_rows "No DHCP lease on eth0" 2
	check "no lease after the last attempt: State FAILED in red" t_state_in_colour FAILED 31/47
	check "the missing lease is the error, with what to check" t_no_lease_rows
	check "F2 shows the stage's code, detail and recovery whole" t_no_lease_report
}
# t_lease_retry_rows DETAIL ATTEMPTS: a DEGRADED network stage says why and counts down.
t_lease_retry_rows() {
	local pane
	node_wait_pane 10 "Attempt [0-9] of $2; retry in [0-9]+s" || die_check "no countdown:"$'\n'"$(node_pane)"
	pane=$(node_settled_pane)
	printf '%s\n' "$pane" >>"$art/pane-retrying.txt"
	grep -Eq "│  Activity +$1" <<<"$pane" || die_check "no '$1':"$'\n'"$pane"
	grep -Eq '│  Address +waiting' <<<"$pane" || die_check "an address is shown:"$'\n'"$pane"
}
t_no_lease_rows() {
	local pane
	pane=$(node_settled_pane)
	printf '%s\n' "$pane" >"$art/pane-nolease.txt"
	grep -Eq '│  Activity +No DHCP lease on eth0 after 2 attempts' <<<"$pane" || die_check "$pane"
	grep -Eq 'E_NO_LEASE' <<<"$pane" || die_check "no error code:"$'\n'"$pane"
	# The recovery is longer than its row: cut, and marked as cut.
	grep -Eq '│  Recovery +Check the DHCP server and the switch port of eth0, \.\.\. +│' <<<"$pane" ||
		die_check "no recovery cut with its marker:"$'\n'"$pane"
	grep -Eq '│  Address +waiting' <<<"$pane" || die_check "an address is shown:"$'\n'"$pane"
	# The card the stage waited on, and how it asked, are on show all the same.
	grep -Eq '│  Interface +eth0 +Link +up' <<<"$pane" || die_check "the card is not shown:"$'\n'"$pane"
	grep -Eq '│  Method +DHCP' <<<"$pane" || die_check "the method is not shown:"$'\n'"$pane"
	grep -q "DHCPDISCOVER(rack0) $(node_mac 0) ignored" "$boot_server_dir/dnsmasq.log" ||
		die_check "the node's DHCP client never asked"
}
t_no_lease_report() {
	local pane text
	node_keys F2
	node_wait_pane 20 'Firmware: ' || die_check "F2 opened no report:"$'\n'"$(node_pane)"
	# The network's section is a page further down.
	node_keys PageDown
	node_wait_pane 10 'Error code: E_NO_LEASE' || die_check "F2 shows no error code:"$'\n'"$(node_pane)"
	pane=$(node_settled_pane)
	printf '%s\n' "$pane" >"$art/pane-nolease-diagnostics.txt"
	# The page wraps a long line at its width: its text read back as one.
	text=$(sed -n 's/^ *│ *\(.*[^ ]\) *│ *$/\1/p' <<<"$pane" | tr '\n' ' ')
	grep -q 'Detail: No DHCP lease on eth0 after 2 attempts' <<<"$text" || die_check "no detail on F2: $text"
	grep -q 'Recovery: Check the DHCP server and the switch port of eth0, then reboot the node' <<<"$text" ||
		die_check "no whole recovery on F2: $text"
	node_keys Escape
	node_wait_pane 10 'F1 Help +F2 Diagnostics' || die_check "Esc did not close the report"
}

# The boot server answers the node's DHCP client only after a while: the stage retries,
# DEGRADED with its countdown, and is READY as soon as the server answers. The serial
# terminal is kitty's own type, which the node's terminal database must know for the
# full screen to come up.
scenario_latelease() {
	node_dhcp_hosts=$build/node-test/$scenario.dhcp-hosts
	echo "$(node_mac 0),ignore" >"$node_dhcp_hosts"
	chmod 0644 "$node_dhcp_hosts"
	node_boot_server_lines=("dhcp-hostsfile=$node_dhcp_hosts")
	boot_node "$art" kernel vorn.simulate=normal vorn.simulate.dhcp_timeout=8 vorn.simulate.dhcp_backoff=4 \
		vorn.simulate.dhcp_attempts=6 ondrela.serial_term=xterm-kitty || return
	check "full screen comes up on a serial terminal of type xterm-kitty" t_first_frame
	check "no lease in time: State DEGRADED in brown while the stage retries" t_state_in_colour DEGRADED 33/47
	check "the retry and its countdown are shown" t_lease_retry_rows "No DHCP lease on eth0" 6
	check "the server answers at last: the network stage is READY with its lease" t_late_lease
	check "agent on the virtio console" t_agent || return
	check "the screen shows the lease taken late" t_network_values
	check "the lease taken, one watch of the card runs, and nothing else of the stage" t_one_watch
}
t_one_watch() {
	local state monitors
	state=$(node_agent 'systemctl is-active vorn-ondrela-network-watch.service')
	[ "$state" = active ] || die_check "the watch of the card is $state"
	monitors=$(node_agent "ps -eo pid,args | grep -c '[i]p -o monitor'")
	[ "$monitors" = 1 ] || die_check "$monitors monitors of the kernel's events: $(node_agent 'ps -eo pid,unit,args | grep "[i]p -o"')"
}
# dnsmasq reads its host file again on SIGHUP: from now on it answers the node.
boot_server_answer_node() {  # boot_server_answer_node HOST_LINE...
	printf '%s\n' "$@" >"$node_dhcp_hosts"
	kill -HUP "$boot_server_dnsmasq_pid"
}
t_late_lease() {
	local deadline
	boot_server_answer_node
	deadline=$(($(date +%s) + 40))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		grep -Eq 'Network ready|Contacting|Action received' <<<"$(node_pane)" && break
		node_alive || die_check "the emulator ended"
		sleep 0.3
	done
	node_pane >"$art/pane-late-lease.txt"
	grep -Eq 'Network ready|Contacting|Action received' <<<"$(node_pane)" ||
		die_check "no READY network 40 s after the server answered:"$'\n'"$(node_pane)"
	[ -n "$(boot_server_lease "$(node_mac 0)")" ] || die_check "the boot server leased nothing"
}

# After READY the boot server moves the node to another address: it refuses the
# renewal (a NAK) and offers the new address only after a while. The lease is lost:
# the stage is DEGRADED at once, with no address shown and its countdown, then READY
# with the new address.
scenario_leaselost() {
	node_dhcp_hosts=$build/node-test/$scenario.dhcp-hosts
	: >"$node_dhcp_hosts"
	chmod 0644 "$node_dhcp_hosts"
	# Renewals every 3 s and rebinding after 6, so the refusal comes soon after the move:
	# the client renews by unicast from its address and misses the refusal, which is
	# broadcast, but hears it when it rebinds. The offer of the new address waits 4 s for
	# each request, so the node is without a lease for a while.
	node_boot_server_lines=("dhcp-hostsfile=$node_dhcp_hosts" "dhcp-option=option:T1,3"
		"dhcp-option=option:T2,6" "dhcp-reply-delay=tag:moved,4")
	boot_node "$art" kernel vorn.simulate=normal ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "the boot comes to READY in green" t_state_in_colour READY 32/47
	check "agent on the virtio console" t_agent || return
	check "the screen shows the first lease" t_network_values
	check "the lease lost: State DEGRADED in brown at once" t_lease_lost
	check "the loss, no address and the countdown are shown" t_lease_retry_rows "DHCP lease on eth0 lost" 8
	check "a new lease: READY in green again" t_state_in_colour READY 32/47
	check "the screen shows the new address" t_network_values
	check "the stage's journal says the lease was lost" t_lease_lost_journal
}
t_lease_lost() {
	local started
	boot_server_answer_node "$(node_mac 0),set:moved,10.77.0.150"
	started=$(date +%s.%N)
	node_wait_pane 30 '│  State +DEGRADED' || die_check "no DEGRADED after the move:"$'\n'"$(node_pane)"
	echo "DEGRADED $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the move"
	grep -q "DHCPNAK(rack0) .* $(node_mac 0)" "$boot_server_dir/dnsmasq.log" ||
		die_check "the boot server refused no renewal: $(grep DHCP "$boot_server_dir/dnsmasq.log" | tail -5)"
	t_state_in_colour DEGRADED 33/47
}
t_lease_lost_journal() {
	node_agent 'journalctl -b --no-pager -o cat -t vorn-ondrela-network' | grep -q '^eth0: DHCP lease lost$' ||
		die_check "no loss in the journal: $(node_agent 'journalctl -b --no-pager -o cat -t vorn-ondrela-network')"
	[ "$(expected_address)" = 10.77.0.150/24 ] || die_check "the boot server leased $(expected_address)"
}

# Two nodes boot over the network at once, on one bridge behind one boot server, their
# consoles in line mode on serial lines written to files.
rack_size=2
rack_pids=()
scenario_rack() {
	local index
	rm -rf "$art"
	mkdir -p "$art"
	node_start_listener "$art/discovery.log"
	boot_server_start "$art/boot-server" "$KERNEL_IMAGE" "$node_image" || { failures=$((failures + 1)); return; }
	for index in $(seq 0 $((rack_size - 1))); do
		node_qemu_command "$index" bios vorn.simulate=normal vorn.console=plain || { failures=$((failures + 1)); return; }
		"${node_qemu[@]}" -serial "file:$art/serial-$index.log" -monitor none </dev/null \
			>"$art/qemu-$index.log" 2>&1 &
		rack_pids+=($!)
	done
	node_boot_started=$(date +%s.%N)
	check "each node takes a lease of its own" t_rack_leases
	check "each node sends one datagram, from its own address" t_rack_datagrams
	check "each node's console shows its own name, its own lease and READY" t_rack_consoles
}
rack_stop() {
	[ ${#rack_pids[@]} -gt 0 ] || return 0
	kill "${rack_pids[@]}" "$node_listener_pid" 2>/dev/null || true
	wait "${rack_pids[@]}" "$node_listener_pid" 2>/dev/null || true
	boot_server_stop
}
# rack_leases: "MAC ADDRESS" of every node that holds a lease.
rack_leases() {
	local index mac lease
	for index in $(seq 0 $((rack_size - 1))); do
		mac=$(node_mac "$index")
		lease=$(boot_server_lease "$mac")
		[ -z "$lease" ] || echo "$mac $lease"
	done
}
t_rack_leases() {
	local deadline=$(($(date +%s) + 180)) leases
	while [ "$(date +%s)" -lt "$deadline" ]; do
		leases=$(rack_leases)
		[ "$(wc -l <<<"$leases")" -eq "$rack_size" ] && [ -n "$leases" ] && break
		sleep 1
	done
	echo "$leases"
	[ "$(awk '{ print $2 }' <<<"$leases" | sort -u | grep -c .)" -eq "$rack_size" ] ||
		die_check "not $rack_size different leases"
}
t_rack_datagrams() {
	local deadline=$(($(date +%s) + 300)) lines sources leased
	while [ "$(date +%s)" -lt "$deadline" ]; do
		lines=$(cat "$art/discovery.log" 2>/dev/null)
		[ "$(grep -c . <<<"$lines")" -ge "$rack_size" ] && break
		sleep 1
	done
	# A moment more: a third datagram would be a fault as well.
	sleep 3
	lines=$(cat "$art/discovery.log" 2>/dev/null)
	printf '%s\n' "$lines"
	[ "$(grep -c . <<<"$lines")" -eq "$rack_size" ] || die_check "not $rack_size datagrams"
	grep -vq ' port 301 bytes ' <<<"$lines" && die_check "a datagram not from port 301"
	sources=$(awk '{ print $4 }' <<<"$lines" | sort)
	leased=$(rack_leases | awk '{ print $2 }' | sort)
	[ "$sources" = "$leased" ] || die_check "the senders are not the leased addresses: $leased"
}
t_rack_consoles() {
	local index mac lease log name
	for index in $(seq 0 $((rack_size - 1))); do
		mac=$(node_mac "$index")
		lease=$(boot_server_lease "$mac")
		log=$art/serial-$index.log
		# The simulated daemon names a node after its MAC's last two bytes.
		name=$(printf 'compute-%03d' $((16#${mac: -5:2}${mac: -2})))
		node_wait_file 120 "$log" '^Vorn Ondrela \| READY \|' || die_check "node $index never showed READY"
		grep -aq "^node: $name[[:space:]]*$" "$log" || die_check "node $index is not called $name: $(grep -a '^node: ' "$log" | tail -1)"
		grep -aq "^address: $lease/24" "$log" || die_check "node $index does not show $lease"
		grep -aq "^MAC: $mac" "$log" || die_check "node $index does not show $mac"
		grep -aq "^method: DHCP" "$log" || die_check "node $index does not show DHCP"
	done
}
# Nodes with kernel and image loaded directly, each console in line mode on its serial
# line, written to serial-INDEX.log; their network stages probe every 5 s.
kernel_node_pids=()
kernel_node_start() {  # kernel_node_start INDEX
	node_qemu_command "$1" kernel vorn.simulate=normal vorn.console=plain vorn.simulate.dhcp_backoff=5 || return 1
	"${node_qemu[@]}" -serial "file:$art/serial-$1.log" -monitor none </dev/null >"$art/qemu-$1.log" 2>&1 &
	kernel_node_pids[$1]=$!
}
kernel_nodes_stop() {
	[ ${#kernel_node_pids[@]} -gt 0 ] || [ -n "${squatter_pid:-}" ] || return 0
	kill "${kernel_node_pids[@]}" ${squatter_pid:+"$squatter_pid"} 2>/dev/null || true
	wait "${kernel_node_pids[@]}" ${squatter_pid:+"$squatter_pid"} 2>/dev/null || true
	kernel_node_pids=()
	squatter_pid=
	boot_server_stop
}
# serial_last_state INDEX: the State of the last summary node INDEX printed.
serial_last_state() {
	grep -a '^Vorn Ondrela | ' "$art/serial-$1.log" 2>/dev/null | tail -n 1 | awk -F' [|] ' '{ print $2 }'
}
# serial_wait_conflict INDEX EXTENDED_REGEX: node INDEX shows DEGRADED, its activity the
# conflict.
serial_wait_conflict() {
	node_wait_file 150 "$art/serial-$1.log" "^activity: $2" ||
		die_check "node $1 never showed the conflict: $(grep -a '^activity: ' "$art/serial-$1.log" | tail -n 3)"
	[ "$(serial_last_state "$1")" = DEGRADED ] || die_check "node $1 is $(serial_last_state "$1")"
}
# serial_wait_healthy INDEX: node INDEX leaves DEGRADED for a healthy state within 60 s.
serial_wait_healthy() {
	local deadline=$(($(date +%s) + 60))
	until [ "$(serial_last_state "$1")" != DEGRADED ]; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "node $1 stayed DEGRADED"
		sleep 0.5
	done
	echo "node $1 now: $(serial_last_state "$1")"
	[ "$(serial_last_state "$1")" != FAILED ] || die_check "node $1 FAILED"
}

# Two nodes with one MAC on the rack's bridge (node 1's card carries node 0's MAC): the
# boot server leases both the same address, and the network stage of each must tell
# the operator rather than show a healthy node.
scenario_twins() {
	rm -rf "$art"
	mkdir -p "$art"
	boot_server_start "$art/boot-server" "$KERNEL_IMAGE" "$node_image" || { failures=$((failures + 1)); return; }
	if ! kernel_node_start 0 || ! node_card_mac=$(node_mac 0) kernel_node_start 1; then
		failures=$((failures + 1))
		return
	fi
	node_boot_started=$(date +%s.%N)
	check "both twins show DEGRADED: another host with their MAC holds their address" t_twins_degraded
	check "each twin shows its own serial" t_twins_serials
	check "neither twin turns healthy while the other is there" t_twins_stay_degraded
	check "the twin left alone is healthy again" t_twin_alone_healthy
}
t_twins_degraded() {
	local index
	for index in 0 1; do
		serial_wait_conflict "$index" "Another host with this node's MAC $(node_mac 0) uses 10\.77\.0\.1[0-9][0-9]"
	done
}
t_twins_serials() {
	grep -aq '^serial: OND-RACK-0001\s*$' "$art/serial-0.log" || die_check "twin 0: $(grep -a '^serial: ' "$art/serial-0.log" | tail -1)"
	grep -aq '^serial: OND-RACK-0002\s*$' "$art/serial-1.log" || die_check "twin 1: $(grep -a '^serial: ' "$art/serial-1.log" | tail -1)"
}
# Three probe intervals: each twin hears the other's probes and stays DEGRADED.
t_twins_stay_degraded() {
	local index
	sleep 15
	for index in 0 1; do
		[ "$(serial_last_state "$index")" = DEGRADED ] || die_check "twin $index turned $(serial_last_state "$index")"
	done
}
# Two quiet probes after its twin is gone, the network stage lets the later stages show.
t_twin_alone_healthy() {
	kill "${kernel_node_pids[1]}"
	wait "${kernel_node_pids[1]}" 2>/dev/null
	serial_wait_healthy 0
}

# A host on the management network holds the address the boot server leases the node
# (a static address inside the DHCP range): the probe hears its answer.
squatter_address=10.77.0.150
squatter_mac=52:54:00:77:00:fe
scenario_squatter() {
	rm -rf "$art"
	mkdir -p "$art"
	squatter_start || { failures=$((failures + 1)); return; }
	boot_server_start "$art/boot-server" "$KERNEL_IMAGE" "$node_image" "dhcp-host=$(node_mac 0),$squatter_address" ||
		{ failures=$((failures + 1)); return; }
	kernel_node_start 0 || { failures=$((failures + 1)); return; }
	node_boot_started=$(date +%s.%N)
	check "DEGRADED, naming the address and the other host's MAC" serial_wait_conflict 0 \
		"Address ${squatter_address//./\\.} is already in use by $squatter_mac"
	check "healthy once the other host gave the address up" t_squatter_gone
}
# squatter_start: the other host, in a network namespace of its own (a process's: it
# ends with squatter_pid), its card on the bridge.
squatter_start() {
	unshare --net sleep 600 &
	squatter_pid=$!
	local deadline=$(($(date +%s) + 10))
	until [ "$(readlink "/proc/$squatter_pid/ns/net")" != "$(readlink /proc/self/ns/net)" ]; do
		[ "$(date +%s)" -lt "$deadline" ] || return 1
		sleep 0.1
	done
	ip link add squatter type veth peer name squatter-card || return 1
	ip link set squatter-card netns "$squatter_pid" || return 1
	ip link set squatter master "$node_bridge" up
	nsenter -t "$squatter_pid" -n ip link set squatter-card address "$squatter_mac" up &&
		nsenter -t "$squatter_pid" -n ip address add "$squatter_address/24" dev squatter-card
}
t_squatter_gone() {
	nsenter -t "$squatter_pid" -n ip address flush dev squatter-card || die_check "the address stayed"
	serial_wait_healthy 0
}
# node_wait_file SECONDS FILE EXTENDED_REGEX: polls FILE until a line matches.
node_wait_file() {
	local deadline=$(($(date +%s) + $1))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		grep -aEq -- "$3" "$2" 2>/dev/null && return 0
		sleep 0.5
	done
	return 1
}

# The boot server ends in the middle of the image's download under BIOS (the demo was
# quit then, or the server died), while a second node, for which the cluster manager
# wrote no script, asks for its own. The download is slowed at the node's switch port, so
# the stop comes while it runs.
scenario_httpcut() {
	boot_node "$art" bios vorn.simulate=normal ondrela.serial_term=screen || return
	tc qdisc add dev "$(node_tap 0)" root tbf rate 100mbit burst 64k latency 100ms
	local stranger
	stranger=$(node_mac 1)
	node_qemu_command 1 bios vorn.simulate=normal || { failures=$((failures + 1)); return; }
	rm "$boot_server_dir/tftp/nodes/${stranger//:/-}.ipxe"
	"${node_qemu[@]}" -serial "file:$art/serial-stranger.log" -monitor none </dev/null >"$art/qemu-stranger.log" 2>&1 &
	rack_pids+=($!)
	check "a node without a script is told so on its serial line, once" t_no_script_on_serial "$stranger"
	check "the image's download runs" t_download_runs
	check "a stop mid-download ends everything the boot server started" t_boot_server_ended
	check "the serial line under BIOS shows the failed download, its retries and what to check" t_download_failure_on_serial
	# The node never started its system, so it has no agent to collect a journal from.
	node_agent_in=
}
# serial_text FILE: what a serial log says, without the firmware console's escape
# sequences and line breaks (it breaks long lines at 80 columns).
serial_text() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' "$1" | tr -d '\r\n\b'; }
t_no_script_on_serial() {
	local log=$art/serial-stranger.log
	node_wait_file 120 "$log" 'No boot configuration for' || die_check "no message on the serial line: $(serial_text "$log" | tail -c 600)"
	grep -q "sent.*/tftp/nodes/${1//:/-}.ipxe\|nodes/${1//:/-}.ipxe not found" "$boot_server_dir/dnsmasq.log" ||
		die_check "the node did not ask for its script"
	serial_text "$log" | grep -q "No boot configuration for $1 on this boot server." || die_check "$(serial_text "$log" | tail -c 600)"
	# "not found" is final: no retry, and no word of a failed download.
	serial_text "$log" | grep -Eq 'try [0-9] of|Could not fetch|Download' && die_check "$(serial_text "$log" | tail -c 600)"
	return 0
}
t_download_runs() {
	local deadline=$(($(date +%s) + 180))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		# The kernel came, and the image's transfer is under way.
		[ "$(grep -c 'response:200' "$boot_server_dir/httpd.log")" -ge 2 ] &&
			[ -n "$(ss -Htn state established "( sport = :$boot_server_http_port )")" ] && return 0
		sleep 0.2
	done
	die_check "no download under way: $(cat "$boot_server_dir/httpd.log")"
}
t_boot_server_ended() {
	local before
	before=$(boot_server_leftovers)
	grep -q httpd <<<"$before" || die_check "no HTTP server ran: $before"
	boot_server_stop
	local left
	left=$(boot_server_leftovers)
	[ -z "$left" ] || die_check "left running after the stop:"$'\n'"$left"
	# The kernel may still be closing the cut connection; no process may hold it.
	left=$(ss -Htnp "( sport = :$boot_server_http_port )" | grep 'users:' || true)
	[ -z "$left" ] || die_check "a connection is still held: $left"
}
t_download_failure_on_serial() {
	local log=$node_art/serial.log server="http://$node_host_address:$boot_server_http_port"
	node_wait_file 120 "$log" 'No bootable device' || die_check "the firmware never gave up: $(serial_text "$log" | tail -c 800)"
	local text
	text=$(serial_text "$log")
	grep -Fq "Download from $server failed (try 1 of 3); again in 5 s." <<<"$text" || die_check "$text"
	grep -Fq "(try 2 of 3)" <<<"$text" || die_check "no second try: $text"
	grep -Fq "No kernel and image from $server after 3 tries:" <<<"$text" || die_check "$text"
	grep -Fq "check the boot server's HTTP service." <<<"$text" || die_check "$text"
	grep -q 'No boot configuration' <<<"$text" && die_check "reported as a missing configuration: $text"
	return 0
}

# vorn.console=plain: line mode on ttyS0 and tty1; the action service dies of a
# signal mid-stage and the console carries on; shell works on the serial line.
scenario_plain() {
	boot_node "$art" kernel vorn.console=plain vorn.simulate=crash || return
	check "line mode comes up on ttyS0 by itself" t_line_mode
	check "agent on the virtio console" t_agent || return
	check "tty1 runs line mode too" t_line_mode_tty1
	check "a service that crashes mid-stage shows FAILED; the console stays up" t_service_crash
	check "shell opens the maintenance shell on ttyS0 and returns" t_plain_shell
	check "no login prompt on ttyS0 or tty1, no getty ran" t_no_login_prompt
}
t_line_mode() {
	node_wait_pane 300 '^Vorn Ondrela \| [A-Z_]+ \| in stage' || die_check "no line-mode summary on ttyS0"
	node_pane | grep -q 'Ondrela status' && die_check "the full screen came up despite vorn.console=plain"
	return 0
}
t_line_mode_tty1() {
	node_wait_agent_true 60 "grep -q 'Vorn Ondrela | ' /dev/vcs1" ||
		die_check "no line-mode summary on tty1: $(node_agent 'cat /dev/vcs1 | fold -w 80')"
}
t_service_crash() {
	local pid result
	pid=$(console_pid ttyS0)
	node_wait_agent_true 200 "[ \"\$(systemctl show -p Result --value vorn-ondrela-action.service)\" = core-dump ] || [ \"\$(systemctl show -p Result --value vorn-ondrela-action.service)\" = signal ]" ||
		die_check "the action service did not die: $(node_agent 'systemctl status vorn-ondrela-action --no-pager')"
	result=$(node_agent 'systemctl show -p Result --value vorn-ondrela-action.service')
	echo "action service result: $result"
	# Its end is recorded as FAILED; the console itself carries on.
	node_wait_pane 60 '^Vorn Ondrela \| FAILED \|' || die_check "the service's death is not shown:"$'\n'"$(node_pane)"
	node_wait_pane 10 '^error: E_SIGNAL: Action service killed by signal SEGV' ||
		die_check "no error line for the death:"$'\n'"$(node_pane)"
	[ "$(console_pid ttyS0)" = "$pid" ] || die_check "the console restarted (was $pid)"
}
t_plain_shell() {
	local token=shell-$RANDOM
	node_keys shell Enter
	node_wait_pane 20 'Open a root maintenance shell\? \[y/N\]' || die_check "shell asked nothing:"$'\n'"$(node_pane)"
	node_keys y Enter
	node_wait_pane 20 'Ondrela maintenance shell' || die_check "no shell banner:"$'\n'"$(node_pane)"
	node_keys "echo $token-\$((6 * 7))" Enter
	node_wait_pane 20 "^$token-42" || die_check "the shell did not run the command:"$'\n'"$(node_pane)"
	node_keys exit Enter
	node_wait_pane 20 'Returned to the Ondrela status console' || die_check "exit did not return:"$'\n'"$(node_pane)"
	node_pane >"$art/pane-plain-shell.txt"
}

# The action service dies of SIGSEGV mid-stage under the full screen; the terminal is
# named alacritty on the kernel command line, as the demo passes the operator's TERM.
scenario_crash() {
	boot_node "$art" kernel vorn.simulate=crash ondrela.serial_term=alacritty || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "TERM=alacritty is known on the node and runs full screen" t_named_terminal alacritty
	check "the crashed stage shows FAILED within 30 s, with its error and recovery" t_crash_failed
	check "F3 lists systemd's line about the crashed service" t_crash_in_journal
}
t_named_terminal() {
	local pid
	pid=$(console_pid ttyS0)
	node_agent "tr '\\0' '\\n' </proc/$pid/environ" | grep -qx "TERM=$1" || die_check "the console's TERM is not $1"
	node_agent "infocmp $1 >/dev/null" || die_check "no terminal description of $1 on the node"
	node_pane | grep -q 'Ondrela status' || die_check "not full screen:"$'\n'"$(node_pane)"
}
t_crash_failed() {
	local died now coloured pane
	node_wait_agent_true 200 "[ \"\$(systemctl show -p Result --value vorn-ondrela-action.service)\" != success ]" ||
		die_check "the action service did not die"
	died=$(node_agent 'systemctl show -p ExecMainExitTimestampMonotonic --value vorn-ondrela-action.service')
	node_wait_pane 40 'State +FAILED' || die_check "no FAILED on the screen:"$'\n'"$(node_pane)"
	now=$(node_agent 'cut -d" " -f1 /proc/uptime')
	awk -v d="$died" -v n="$now" 'BEGIN { printf "FAILED shown %.1f s after the service died\n", n - d / 1000000; exit !(n - d / 1000000 <= 30) }' ||
		die_check "FAILED came too late"
	# The rows and the State colour from one capture.
	coloured=$(node_settled_pane -e)
	pane=$(sed 's/\x1b\[[0-9;]*m//g' <<<"$coloured")
	printf '%s\n' "$pane" >"$art/pane-crash.txt"
	grep -Eq '│  Error +E_SIGNAL: Action service killed by signal SEGV' <<<"$pane" || die_check "no error row:"$'\n'"$pane"
	grep -Eq '│  Recovery +See the service.s last log lines \(F3\)' <<<"$pane" || die_check "no recovery row:"$'\n'"$pane"
	[ "$(state_colour "$coloured")" = 31/47 ] || die_check "FAILED drawn in '$(state_colour "$coloured")'"
}
t_crash_in_journal() {
	node_keys F3
	node_wait_pane 20 'Ondrela logs' || die_check "F3 opened no journal view"
	node_wait_pane 20 'systemd +vorn-ondrela-action.service: Main' ||
		die_check "systemd's line about the service is not listed:"$'\n'"$(node_pane)"
	node_wait_pane 5 'process exited, code=(killed|dumped), status=11/SEGV' ||
		die_check "systemd's line does not say how it died:"$'\n'"$(node_pane)"
	node_pane >"$art/pane-crash-journal.txt"
	node_keys Escape
	node_wait_pane 10 'Ondrela status' || die_check "Esc did not return to the status window"
}

# The services write garbage into every stage file and the state file: the full
# screen stays up, keeps its frame and passes nothing of it to the serial line.
scenario_garbage() {
	boot_node "$art" kernel vorn.simulate=garbage ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "garbage in the status files: the screen stays whole, nothing reaches the line" t_garbage
}
t_garbage() {
	local pid pane before after
	pid=$(console_pid ttyS0)
	node_wait_agent_true 200 "journalctl -b -u vorn-ondrela-action -o cat | grep -q 'writing garbage'" ||
		die_check "the garbage was never written"
	# Two refreshes of the console after the garbage landed, seen through the clock.
	before=$(node_pane | sed -n 's/.*In stage *\([0-9:]*\).*/\1/p')
	node_wait_pane 20 "In stage +[0-9:]+" >/dev/null
	local deadline=$(($(date +%s) + 20))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		after=$(node_pane | sed -n 's/.*In stage *\([0-9:]*\).*/\1/p')
		[ -n "$after" ] && [ "$after" != "$before" ] && break
		sleep 0.5
	done
	pane=$(node_settled_pane)
	printf '%s\n' "$pane" >"$art/pane-garbage.txt"
	node_screendump "$art/tty1-garbage.png" >/dev/null || true
	[ "$(console_pid ttyS0)" = "$pid" ] || die_check "the console restarted (was $pid)"
	grep -q 'Ondrela status' <<<"$pane" || die_check "the status window is gone:"$'\n'"$pane"
	[ "$(sed -n 30p <<<"$pane" | cut -c1-40)" = " F1 Help   F2 Diagnostics   F3 Logs   F1" ] ||
		die_check "the help line left the last row:"$'\n'"$pane"
	[ "$("${node_tmux[@]}" display -p -t node '#{pane_title}')" != garbage-title ] ||
		die_check "a status file retitled the terminal"
	grep -aq $'\e]' "$art/serial.log" && die_check "an OSC sequence reached the serial line"
	grep -aq $'\e\[2J' "$art/serial.log" && die_check "a screen clear from a status file reached the serial line"
	grep -q 'ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ' <<<"$pane" &&
		die_check "an overlong value ran past its field"
	return 0
}

# --- the lights-out rack: the node behind its BMC, a slow line, a console server ---

boot_node_bmc() {
	local program
	for program in ipmi_sim ipmitool conserver console; do
		command -v "$program" >/dev/null && continue
		echo "FAIL no $program: the rack's packages (scripts/lib/deps/node.txt) are not installed"
		failures=$((failures + 1))
		return 1
	done
	node_boot_bmc "$@" && return 0
	echo "FAIL the node's BMC did not start"
	failures=$((failures + 1))
	return 1
}

# The whole node driven through its BMC, as on a rack nobody stands at: powered on by
# the BMC, booted over the network, its console reached by serial-over-LAN.
scenario_bmc() {
	boot_node_bmc "$art" bios 115200 sol vorn.simulate=normal ondrela.serial_term=screen || return
	check "the BMC answers: mc info, the node's serial in its FRU, power on" t_bmc_answers
	check "full screen comes up on the serial-over-LAN session" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "the console's terminal runs at the line's speed, 115200" t_line_speed 115200
	check "the console shows the node's serial, F2 its UUID, as the firmware tables give them" t_identity
	check "F1 opens help over serial-over-LAN, Esc returns" t_help_and_back
	check "a second sol activate is refused while one is active" t_second_sol_refused
	check "sol deactivate in the middle of a frame leaves the console running" t_sol_deactivate_mid_frame
	check "an operator attaching later gets a complete frame on Ctrl-L" t_late_operator
	check "the console follows the boot to READY, State in green" t_follows_to_ready
	check "F12 over serial-over-LAN: the question, then the shell; exit repaints" t_maintenance_shell
	check "chassis power cycle: the node boots again over the network, the console comes back" t_power_cycle
	check "chassis power off: the BMC says off, the emulator is gone" t_power_off
	check "the BMC's simulator, the emulator and the sessions end with the test" t_rack_ends
}

t_bmc_answers() {
	local info fru
	info=$(bmc_ipmitool 0 mc info 2>&1) || die_check "mc info: $info"
	grep -q 'IPMI Version *: 2.0' <<<"$info" || die_check "mc info: $info"
	fru=$(bmc_ipmitool 0 fru print 0 2>&1) || die_check "fru print: $fru"
	grep -Eq "Product Serial +: $(node_serial 0)\$" <<<"$fru" || die_check "fru print: $fru"
	grep -Eq "Board Serial +: $(node_serial 0)\$" <<<"$fru" || die_check "fru print: $fru"
	[ "$(bmc_power_state 0)" = on ] || die_check "chassis power is $(bmc_power_state 0)"
}

t_line_speed() {
	local speed
	speed=$(node_agent 'stty -F /dev/ttyS0 speed')
	[ "$speed" = "$1" ] || die_check "ttyS0 runs at '$speed', not $1"
	node_agent 'cat /proc/cmdline' | grep -q "console=ttyS0,$1" || die_check "the kernel's console is not at $1"
}

# The node's serial number and UUID from its firmware tables: in DMI, on the screen
# (Serial) and on F2.
t_identity() {
	local serial uuid pane
	serial=$(node_agent 'cat /sys/class/dmi/id/product_serial')
	uuid=$(node_agent 'cat /sys/class/dmi/id/product_uuid')
	[ "$serial" = "$(node_serial 0)" ] || die_check "DMI serial '$serial', not $(node_serial 0)"
	[ "$uuid" = "$(node_uuid 0)" ] || die_check "DMI UUID '$uuid', not $(node_uuid 0)"
	pane=$(node_settled_pane)
	grep -Eq "│  Serial +$serial " <<<"$pane" || die_check "no Serial row:"$'\n'"$pane"
	pane=$(diagnostics_pages) || die_check "$pane"
	grep -qi "$uuid" <<<"$pane" || die_check "F2 does not show the UUID $uuid:"$'\n'"$pane"
	node_keys Escape
	node_wait_pane 10 'F1 Help +F2 Diagnostics' || die_check "Esc did not close the report"
}

t_help_and_back() {
	node_keys F1
	node_wait_pane 20 'Ondrela help' || die_check "F1 opened no help:"$'\n'"$(node_pane)"
	node_pane >"$art/pane-help.txt"
	node_keys Escape
	node_wait_pane 10 'Ondrela status' || die_check "Esc did not return:"$'\n'"$(node_pane)"
}

# The BMC holds one serial-over-LAN session: another operator is told so.
t_second_sol_refused() {
	local answer
	answer=$(bmc_ipmitool 0 sol activate </dev/null 2>&1)
	grep -qi 'already active' <<<"$answer" || die_check "a second session was not refused: $answer"
	node_alive || die_check "the first session ended"
}

# t_sol_deactivate_mid_frame [SECONDS]: a repaint is under way (Ctrl-L, SECONDS before)
# when the operator leaves: the console, its process and its terminal stay as they were.
t_sol_deactivate_mid_frame() {
	local pid after
	pid=$(console_pid ttyS0)
	node_keys C-l
	sleep "${1:-0}"
	bmc_ipmitool 0 sol deactivate >/dev/null 2>&1 || die_check "sol deactivate failed"
	sleep 2
	after=$(console_pid ttyS0)
	[ "$after" = "$pid" ] || die_check "the console went from $pid to $after"
	node_agent "[ \"\$(readlink /proc/$pid/fd/0)\" = /dev/ttyS0 ]" || die_check "the console left ttyS0"
	node_agent "grep -q '^State:.*[RS]' /proc/$pid/status" || die_check "the console is not running"
}

# node_reattach: the pane's session replaced by a new operator's. A session whose
# client was killed stays active at the BMC (and refuses the next) until it times out,
# so the old one is deactivated first, as an operator would.
node_reattach() {
	local command
	command=$(bmc_sol_command 0)
	"${node_tmux[@]}" respawn-pane -k -t node 'sleep 1000000'
	bmc_ipmitool 0 sol deactivate >/dev/null 2>&1 || true
	"${node_tmux[@]}" respawn-pane -k -t node "$command"
	"${node_tmux[@]}" clear-history -t node
}
# t_late_operator [SECONDS]: a new operator's terminal is blank until the console
# repaints: Ctrl-L gives the whole frame at once (within SECONDS, 10 by default).
t_late_operator() {
	node_reattach
	sleep 1
	ctrl_l_gives_frame "${1:-10}"
}
# ctrl_l_gives_frame SECONDS: on a blank terminal (the pane reset, as a new operator's
# is), Ctrl-L, and the whole status window within SECONDS.
ctrl_l_gives_frame() {
	local limit=$1 pressed pane missing
	"${node_tmux[@]}" send-keys -R -t node
	pressed=$(date +%s.%N)
	node_keys C-l
	while :; do
		pane=$(node_pane)
		missing=$(status_frame_missing "$pane") || break
		awk -v s="$(seconds_since "$pressed")" -v l="$limit" 'BEGIN { exit !(s > l) }' &&
			die_check "no complete frame $limit s after Ctrl-L, it lacks '$missing':"$'\n'"$pane"
		sleep 0.1
	done
	echo "the whole frame after $(seconds_since "$pressed") s"
	printf '%s\n' "$pane" >"$art/pane-late-operator.txt"
}
# status_window_whole SECONDS: until the pane shows the whole status window (and no help).
status_window_whole() {
	local deadline=$(($(date +%s) + $1)) pane
	while [ "$(date +%s)" -lt "$deadline" ]; do
		pane=$(node_pane)
		! status_frame_missing "$pane" >/dev/null && ! grep -q 'Ondrela help' <<<"$pane" && return 0
		sleep 0.1
	done
	return 1
}
# status_frame_missing PANE: prints the first part of the status window that PANE lacks
# (title, border, rows, help line); fails when it lacks none.
status_frame_missing() {
	local row
	for row in '^ Vorn Ondrela ' 'Ondrela status' '│  State +[A-Z_]+ ' '│  Node ' '│  Address ' '│  Progress ' \
		'└─+┘' '^ F1 Help   F2 Diagnostics'; do
		grep -Eq "$row" <<<"$1" || { echo "$row"; return 0; }
	done
	return 1
}

# A power cycle while the console runs: the node boots over the network again (a second
# lease exchange, a second datagram: one per boot) and the console comes back on the
# operator's session.
t_power_cycle() {
	local old_agent
	bmc_ipmitool 0 chassis power cycle >/dev/null || die_check "power cycle was refused"
	# The old emulator's console goes; wait for the new boot's first frame.
	"${node_tmux[@]}" clear-history -t node
	node_wait_pane_gone 60 'Ondrela status' || true
	local deadline=$(($(date +%s) + 300))
	until node_pane | grep -q 'Ondrela status'; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "no status window after the power cycle:"$'\n'"$(node_pane)"
		# The operator's session may have ended with the old emulator's line: attach again.
		[ "$("${node_tmux[@]}" display -p -t node '#{pane_dead}')" = 1 ] && node_reattach
		sleep 1
	done
	old_agent=$(grep -c '^END ' "$node_art/agent.log")
	node_wait_agent 180 || die_check "no agent after the power cycle ($old_agent answers before)"
	[ "$(node_agent 'cut -d. -f1 /proc/uptime')" -lt 300 ] || die_check "the node did not boot again"
	node_wait_file 200 "$art/discovery.log" '^datagram 2 ' || die_check "no datagram from the second boot"
	sleep 2
	[ "$(grep -c . "$art/discovery.log")" -eq 2 ] || die_check "datagrams: $(cat "$art/discovery.log")"
	[ "$(grep -c "DHCPACK(rack0) [0-9.]* $(node_mac 0)" "$boot_server_dir/dnsmasq.log")" -ge 2 ] ||
		die_check "the second boot took no lease over the network"
}

t_power_off() {
	bmc_ipmitool 0 chassis power off >/dev/null || die_check "power off was refused"
	local deadline=$(($(date +%s) + 40))
	until [ "$(bmc_power_state 0)" = off ]; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "the BMC still says $(bmc_power_state 0)"
		sleep 0.5
	done
	rack_processes qemu-system-x86 | grep -q . && die_check "the emulator still runs: $(rack_processes qemu-system-x86)"
	return 0
}

# A reset restarts the machine, not the emulator: the same process, a new boot, and the
# console back on the operator's session.
t_power_reset() {
	local before after uptime
	before=$(rack_processes qemu-system-x86)
	node_agent 'echo reset-marker >/run/before-reset' || die_check "no agent before the reset"
	bmc_ipmitool 0 chassis power reset >/dev/null || die_check "power reset was refused"
	node_wait_agent_true 120 '[ ! -e /run/before-reset ] && systemctl is-active -q vorn-ondrela-console@ttyS0' ||
		die_check "the node did not boot again, or its console did not start"
	uptime=$(node_agent 'cut -d. -f1 /proc/uptime')
	after=$(rack_processes qemu-system-x86)
	[ "$after" = "$before" ] || die_check "the emulator went from '$before' to '$after'"
	[ "$(bmc_power_state 0)" = on ] || die_check "the BMC says $(bmc_power_state 0) after the reset"
	echo "booted again, up $uptime s"
	ctrl_l_gives_frame 20
}

# rack_processes NAME...: the processes of this test's private network of those names.
rack_processes() {
	local ours pid name wanted
	ours=$(readlink /proc/self/ns/net)
	while read -r pid name; do
		for wanted in "$@"; do
			[ "$name" = "$wanted" ] || continue
			[ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$ours" ] && echo "$pid $name"
		done
	done < <(ps -e -o pid=,comm=)
}
readonly rack_programs=(ipmi_sim qemu-system-x86 ipmitool conserver line-relay dnsmasq busybox)
# Everything the rack started ends with it.
t_rack_ends() {
	node_stop
	local left
	left=$(rack_processes "${rack_programs[@]}")
	[ -z "$left" ] || die_check "still running: $left"
}

# A 9600-baud line, as many BMCs run it: the relay passes 960 bytes a second between the
# emulator's UART and the BMC, and the install's progress changes every second. The
# line must not be filled by the console's updates, and F1 must come within what its
# own bytes take on the line.
readonly slow_rate=960
scenario_slowline() {
	bmc_line_rate=$slow_rate
	boot_node_bmc "$art" kernel 9600 sol vorn.simulate=normal ondrela.serial_term=screen \
		vorn.simulate.action_steps=50 vorn.simulate.action_step_seconds=1 || return
	check "full screen comes up on the 9600-baud line" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "the console's terminal runs at the line's speed, 9600" t_line_speed 9600
	check "F1's own bytes, measured on the unpaced line" t_help_bytes
	check "the progress changing every second does not fill the line" t_line_not_saturated
	check "F1 while the progress changes: complete within 1.2x its bytes / 960 and one slice" t_slow_help
	check "sol deactivate 1 s into a repaint leaves the console running" t_sol_deactivate_mid_frame 1
	# A full frame at 100x30 is some 8 KB today: twice its time on the line.
	check "an operator attaching later gets a complete frame on Ctrl-L" t_late_operator 20
	check "the relay, the BMC's simulator and the emulator end with the test" t_rack_ends
}

# line_bytes FROM TO: the bytes the line carried from the node in the relay's seconds
# FROM to TO (its count log, one line a second).
line_bytes() {
	awk -v from="$1" -v to="$2" '$1 >= from && $1 < to { sum += $3 } END { print sum + 0 }' "$node_art/bmc/line.log"
}
line_second() { tail -n 1 "$node_art/bmc/line.log" | awk '{ print $1 + 1 }'; }

# A quiet stretch of the install (no key pressed, one change a second): what the line
# carries, against the line's rate. Bound: a quarter of the line, room for each change's
# cells and the periodic repaint's share.
t_line_not_saturated() {
	node_wait_agent_true 200 'grep -q "^STATE=RUNNING" /run/vorn/status/action.env' || die_check "no action stage"
	node_wait_pane 60 '│  Progress +[0-9]+ ?%' || die_check "no progress shown:"$'\n'"$(node_pane)"
	local from to bytes rate stretch=15
	from=$(line_second)
	sleep "$stretch"
	to=$(line_second)
	bytes=$(line_bytes "$from" "$to")
	rate=$(awk -v b="$bytes" -v s="$((to - from))" 'BEGIN { printf "%.0f", b / s }')
	echo "the line carried $bytes B in $((to - from)) s of the install: $rate B/s of $slow_rate"
	[ "$rate" -le $((slow_rate / 4)) ] || die_check "the console's updates fill the line ($rate B/s)"
}

# help_complete: the help window whole on the pane (the status window's border and help
# line stand there until overwritten, so each part is the help window's own): its title,
# its first and last lines of text, its bottom border, its help line.
help_complete() {
	local pane part
	pane=$(node_pane)
	for part in 'Ondrela help' '│ This console reports Ondrela status\.' 'Address and MAC identify that interface\.' \
		'^ {13}└─+┘ *$' '^ F1 Back   Esc Back'; do
		grep -Eq "$part" <<<"$pane" || return 1
	done
}
# seconds_since START: the seconds since START (date +%s.%N).
seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
# timed_help: presses F1 and waits for the whole help window; prints the seconds it
# took and the bytes the line carried meanwhile.
timed_help() {
	local pressed start seconds
	status_window_whole 60 || { echo "the status window is not whole before F1:"; node_pane; return 1; }
	start=$(stat -c %s "$node_art/serial.log")
	pressed=$(date +%s.%N)
	node_keys F1
	until help_complete; do
		awk -v s="$(seconds_since "$pressed")" 'BEGIN { exit !(s > 60) }' && return 1
		sleep 0.05
	done
	seconds=$(seconds_since "$pressed")
	echo "$seconds $(($(stat -c %s "$node_art/serial.log") - start))"
}
# F1's own bytes: what the line carries from the key to the whole help window while the
# relay passes bytes unpaced, once what was queued has drained (so no queue stands
# before them); the fewer of two tries, in case an update of the status window fell
# in between. They bound the time F1 may take on the 960 B/s line while the progress
# changes: 1.2x those bytes at the line's rate, and one repaint slice (half a second
# of the line) for a key that comes in the middle of a repaint.
t_help_bytes() {
	local relay=${bmc_relay_pids[0]:?no relay} measured fewest=
	kill -USR1 "$relay"
	for _ in 1 2; do
		serial_log_quiet
		measured=$(timed_help) || { kill -USR2 "$relay"; die_check "F1 did not open on the unpaced line: $measured"; }
		[ -z "$fewest" ] || [ "${measured#* }" -lt "$fewest" ] && fewest=${measured#* }
		node_keys Escape
	done
	kill -USR2 "$relay"
	echo "$fewest" >"$art/help-bytes"
	echo "F1 writes $fewest B"
}
# serial_log_quiet: until the serial line held still for 0.3 s (10 s at most).
serial_log_quiet() {
	local size last=-1 still=0 deadline=$(($(date +%s) + 10))
	while [ "$still" -lt 3 ] && [ "$(date +%s)" -lt "$deadline" ]; do
		size=$(stat -c %s "$node_art/serial.log")
		if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0; fi
		last=$size
		sleep 0.1
	done
}
t_slow_help() {
	local busy bytes bound
	bytes=$(cat "$art/help-bytes" 2>/dev/null) || die_check "F1's own bytes were not measured"
	bound=$(awk -v b="$bytes" -v r="$slow_rate" 'BEGIN { printf "%.2f", 1.2 * b / r + 0.5 }')
	busy=$(timed_help) || die_check "F1 did not open within 60 s while the progress changed (bound $bound s): $busy"
	echo "F1 complete after ${busy% *} s while the progress changed (the line carried ${busy#* } B meanwhile);" \
		"its own $bytes B bound it to $bound s"
	node_keys Escape
	awk -v s="${busy% *}" -v b="$bound" 'BEGIN { exit !(s <= b) }' || die_check "F1 came too late"
}

# The rack's console server holds the node's console through its BMC and logs it; two
# operators watch, one read-write, one spying; a second read-write attach is refused;
# whoever attaches later gets a complete frame on Ctrl-L.
scenario_consoles() {
	boot_node_bmc "$art" kernel 115200 console-server vorn.simulate=normal ondrela.serial_term=screen || return
	check "full screen comes up on the console server's session" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "a spy sees the console, its keys do not reach the node" t_spy_watches
	check "a second read-write attach is refused" t_second_writer_refused
	check "the server logs the node's console in the run's directory" t_console_logged
	check "an operator attaching later gets a complete frame on Ctrl-L" t_console_late_operator
	check "chassis power reset: the same emulator boots again, the console comes back on the server's session" \
		t_power_reset
	check "the console server, the BMC's simulator and the emulator end with the test" t_rack_ends
}
# console_attach PANE MODE [CLIENT_OPTION...]: PANE (the node's own or another
# operator's) attaches to the node's console; returns once the server counts one more
# session in MODE (attach for read-write, spy for watching).
console_attach() {
	local pane=$1 mode=$2 before command deadline=$(($(date +%s) + 20))
	shift 2
	command=$(console_server_attach "$(console_name 0)" "$@")
	before=$(console_server_sessions "$(console_name 0)" "$mode")
	if [ "$pane" = node ]; then
		"${node_tmux[@]}" respawn-pane -k -t node "$command"
		"${node_tmux[@]}" clear-history -t node
	else
		TERM=xterm "${node_tmux[@]}" new-session -d -s "$pane" -x "$node_columns" -y "$node_rows" "$command"
		"${node_tmux[@]}" set-option -t "$pane" remain-on-exit on >/dev/null
	fi
	until [ "$(console_server_sessions "$(console_name 0)" "$mode")" -gt "$before" ]; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "the server never counted the $mode session"
		sleep 0.2
	done
}
# console_sessions: how many operators hold the node's console, writing or watching.
console_sessions() {
	echo $(($(console_server_sessions "$(console_name 0)" attach) + $(console_server_sessions "$(console_name 0)" spy)))
}
# console_detach PANE: the operator of PANE leaves; returns once the server let go.
console_detach() {
	local pane=$1 before deadline=$(($(date +%s) + 20))
	before=$(console_sessions)
	if [ "$pane" = node ]; then
		"${node_tmux[@]}" respawn-pane -k -t node 'sleep 1000000'
	else
		"${node_tmux[@]}" kill-session -t "$pane"
	fi
	until [ "$(console_sessions)" -lt "$before" ]; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "the server still counts the session of $pane"
		sleep 0.2
	done
}
other_pane() { "${node_tmux[@]}" capture-pane -p -t "$1"; }
# wait_other_pane NAME PATTERN WHY: polls operator NAME's pane (20 s) until a line
# matches PATTERN; else ends the check with WHY and the pane.
wait_other_pane() {
	local deadline=$(($(date +%s) + 20))
	until other_pane "$1" | grep -q -- "$2"; do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "$3:"$'\n'"$(other_pane "$1")"
		sleep 0.3
	done
}
t_spy_watches() {
	console_attach spy spy -s
	node_keys F1
	node_wait_pane 20 'Ondrela help' || die_check "F1 opened no help:"$'\n'"$(node_pane)"
	wait_other_pane spy 'Ondrela help' "the spy does not see the help"
	"${node_tmux[@]}" send-keys -t spy Escape
	sleep 2
	node_pane | grep -q 'Ondrela help' || die_check "the spy's Esc reached the node"
	node_keys Escape
	node_wait_pane 10 'Ondrela status' || die_check "Esc did not return"
}
t_second_writer_refused() {
	# The server lets the second one watch, and tells it who writes.
	console_attach writer spy
	[ "$(console_server_sessions "$(console_name 0)" attach)" = 1 ] || die_check "two operators write"
	wait_other_pane writer 'is attached' "a second writer was not told"
	"${node_tmux[@]}" send-keys -t writer F1
	sleep 2
	node_pane | grep -q 'Ondrela help' && die_check "the refused writer's key reached the node"
	console_detach writer
}
t_console_logged() {
	local log
	log=$(console_server_log "$(console_name 0)")
	grep -aq 'Ondrela status' "$log" || die_check "no frame in $log"
	grep -aq 'Ondrela help' "$log" || die_check "the help window is not logged in $log"
}
# The first operator leaves (the server keeps the console); a new one attaches and asks
# for the frame.
t_console_late_operator() {
	console_detach spy
	console_detach node
	console_attach node attach
	ctrl_l_gives_frame 10
}

# No account has an empty password, and one of no privilege cannot become root: su on a
# terminal of its own, answered with Enter as a user would try, is refused.
t_su_refused() {
	local empty output
	empty=$(node_agent "awk -F: '\$2 == \"\" { print \$1 }' /etc/shadow")
	[ -z "$empty" ] || die_check "accounts with an empty password: $empty"
	node_agent 'id -u probe >/dev/null 2>&1 || useradd --no-create-home --shell /bin/bash probe' >/dev/null ||
		die_check "could not add an unprivileged account"
	# The name is asked inside su's command, so it says whom su made of the account.
	output=$(node_agent "printf '\\n' | runuser -u probe -- script -qec \"su -c 'echo became-\\\$(id -un)' root\" /dev/null" 30)
	printf '%s\n' "$output" | tr -d '\r'
	grep -q 'became-root' <<<"$output" && die_check "su made the unprivileged account root"
	grep -q 'Authentication failure' <<<"$output" || die_check "su did not refuse"
	return 0
}

# Switched to tty2, logind starts no login prompt there (it would within a second with
# its automatic terminals on); then back to the console's tty1.
t_no_login_tty2() {
	local switch="perl -e 'open(my \$t, \"+<\", \"/dev/tty0\") or die \"\$!\"; ioctl(\$t, 0x5606, %d) or die \"\$!\"; ioctl(\$t, 0x5607, %d)'"
	local autovts
	autovts=$(node_agent 'busctl get-property org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager NAutoVTs')
	[ "$autovts" = "u 0" ] || die_check "logind keeps automatic terminals: NAutoVTs is '$autovts'"
	# shellcheck disable=SC2059
	node_agent "$(printf "$switch" 2 2)" || die_check "could not switch to tty2"
	local deadline=$(($(date +%s) + 5)) found=''
	while [ "$(date +%s)" -lt "$deadline" ] && [ -z "$found" ]; do
		found=$(node_agent "systemctl list-units --no-legend --plain 'autovt@*' 'getty@*'; grep -a -o 'login:' /dev/vcs2")
		sleep 0.5
	done
	# shellcheck disable=SC2059
	node_agent "$(printf "$switch" 1 1)" || die_check "could not switch back to tty1"
	[ -z "$found" ] || die_check "a login on tty2: $found"
}

# The stage services' sandboxes are in force on the node: each rated OK, as the README
# lists them (the console's own unit keeps its power for the root shell it starts).
t_unit_exposure() {
	local scores
	scores=$(node_agent 'for unit in vorn-ondrela-network vorn-ondrela-network-watch vorn-ondrela-extensions \
		vorn-ondrela-registration vorn-ondrela-action vorn-ondrela-console@ttyS0; do
		systemd-analyze security --no-pager "$unit.service" | tail -n 1; done')
	printf '%s\n' "$scores" | tee "$art/security.txt"
	awk '/Overall exposure level for vorn-ondrela-/ && !/console@/ { sub(/:$/, "", $5); if ($6 + 0 > 3.0) bad = bad " " $5 }
		END { if (bad != "") { print "exposed more than 3.0:" bad; exit 1 } }' <<<"$scores" ||
		die_check "a stage service lost its sandbox"
}

# The demo's image: the image an operator boots. Root has a password, which F12's
# shell asks for; the image carries no test agent and no opening of a locked root.
scenario_demo() {
	# shellcheck disable=SC2034  # read by node_prepare
	node_image_kind=demo
	node_prepare >/dev/null || { echo "FAIL the demo image did not build"; failures=$((failures + 1)); return; }
	boot_node "$art" kernel vorn.simulate=normal ondrela.serial_term=screen || return
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "F12 asks for root's password; Ctrl-D at the question returns to the console" t_demo_password_asked
	check "a wrong password is refused, root's opens the shell" t_demo_password
	check "no test agent answers, even asked for on the kernel command line" t_demo_no_agent
}
# answer_password_prompt TEXT REGEX: types TEXT and Enter at the password prompt until the
# pane shows REGEX. The prompt drops what was typed before it reads (it turns echo off with
# a flush), and this image has no agent to tell when it reads: an answer typed too early
# is typed again, but only while the prompt is still the last line after the earlier
# answer had time to be checked.
answer_password_prompt() {
	local text=$1 pattern=$2 tries
	for tries in 1 2 3; do
		node_pane | grep -v '^ *$' | tail -n 1 | grep -q 'Control-D to continue' || break
		node_keys -l "$text"
		node_keys Enter
		node_wait_pane 8 "$pattern" && return 0
	done
	node_wait_pane 1 "$pattern"
}
demo_open_shell() {
	node_keys F12
	node_wait_pane 10 'Open a root maintenance shell' || die_check "F12 asked nothing"
	node_keys Enter
	node_wait_pane 20 '^Give root password for maintenance' || die_check "no password asked:"$'\n'"$(node_pane)"
}
t_demo_password_asked() {
	node_wait_pane 300 'State +READY' || die_check "no READY"
	demo_open_shell
	node_pane >"$art/pane-password.txt"
	node_keys C-d
	node_wait_pane 20 'F1 Help +F2 Diagnostics' || die_check "Ctrl-D did not return to the console:"$'\n'"$(node_pane)"
	node_wait_pane 5 'State +READY' || die_check "the status window was not repainted"
}
t_demo_password() {
	local password
	password=$(head -n 1 "$(node_root_password_file)") || die_check "no root password kept"
	demo_open_shell
	answer_password_prompt "not-$password" '^Login incorrect' || die_check "a wrong password was not refused:"$'\n'"$(node_pane)"
	node_wait_pane 1 '^root@ondrela-node' && die_check "a wrong password opened the shell"
	answer_password_prompt "$password" '^root@ondrela-node:[^ ]*#'
	node_wait_pane 20 '^root@ondrela-node:[^ ]*#' || die_check "root's password opened no shell:"$'\n'"$(node_pane)"
	node_keys "test -e /usr/local/lib/ondrela-test || test -e /etc/vorn/ondrela-maintenance-shell.conf || echo no-agent-\$((6 * 7))" Enter
	node_wait_pane 20 '^no-agent-42' || die_check "the agent or the locked root's setting is in the image:"$'\n'"$(node_pane)"
	node_keys "awk -F: '\$1 == \"root\" && \$2 ~ /^[\$]6[\$]/ { print \"hashed-\" 6 * 7 }' /etc/shadow" Enter
	node_wait_pane 20 '^hashed-42' || die_check "root's password is not SHA-512 crypt:"$'\n'"$(node_pane)"
	node_pane >"$art/pane-demo-shell.txt"
	node_keys exit Enter
	node_wait_pane 20 'F1 Help +F2 Diagnostics' || die_check "exit did not return to the status window"
}
t_demo_no_agent() {
	local status
	node_agent 'echo up' 5 >/dev/null
	status=$?
	[ "$status" = 124 ] || die_check "an agent answered on hvc0 (status $status)"
}

# The verified boot with a rogue boot server on the switch. The rack's server does not
# answer the node's firmware at first (as while it restarts); the rogue does, with its
# image signed by a key of its own, and the firmware refuses it. Then the rogue is
# unplugged, the rack's server answers again and the node is reset, as its BMC does:
# the rack's signed image boots, with the node's words from SMBIOS, and the modules,
# signed with the rack's key, load under the kernel's lockdown.
scenario_verified() {
	local rogue=$build/node-test/$scenario-rogue
	trap 'rogue_server_stop; finish' EXIT
	rogue_image "$rogue.efi" || { echo "FAIL the rogue's image did not build"; failures=$((failures + 1)); return; }
	rogue_server_start "$rogue" "$rogue.efi" || { echo "FAIL the rogue server did not start"; failures=$((failures + 1)); return; }
	boot_node "$art" verified vorn.simulate=normal ondrela.serial_term=screen || return
	# The firmware asks for its address seconds after the start: the rack's server forgets
	# the node before then (a removed host file stays until dnsmasq rereads them).
	rm -f "$boot_server_dir/hosts/"*
	kill -HUP "$boot_server_dnsmasq_pid"
	check "the firmware refuses the rogue server's image" t_rogue_refused "$rogue" || return
	rogue_server_stop
	boot_server_add_verified_node "$(node_mac 0)" "$(node_signed_image)"
	printf 'system_reset\n' >&"$node_monitor_in"
	check "full screen comes up on ttyS0 by itself" t_first_frame
	check "agent on the virtio console" t_agent || return
	check "the rack's signed image booted under Secure Boot, the kernel locked down" t_verified_boot
	check "the node's words came from SMBIOS, after the rack's signed ones" t_verified_words
	check "the console follows the boot to READY, State in green" t_follows_to_ready
	check "the discovery listener got one datagram from port 301 with the packet" t_discovery_datagram
	check "an unsigned module is refused under lockdown" t_unsigned_module_refused
	check "the boot's journal and kernel log hold no error of ours" t_clean_journal
	node_module_key=$build/rack-keys/db
	check "dummy0 at boot, links of kind dummy count packets" t_dummy
	check "symwatch logs a write to a watched symbol" t_symwatch
}
# What the firmware printed when it refused the rogue's image, which it had fetched.
t_rogue_refused() {
	local rogue=$1 deadline line
	deadline=$(($(date +%s) + 150))
	until line=$(grep -a -m1 'Access Denied' "$art/serial.log"); do
		[ "$(date +%s)" -lt "$deadline" ] || die_check "no refusal within 150 s: $(strings "$art/serial.log" | grep -v Downloading | tail -5)"
		node_alive || die_check "the emulator ended"
		sleep 0.5
	done
	echo "firmware: ${line//$'\r'/}"
	grep -q "URI: http://$rogue_address:8080/node.efi" "$art/serial.log" || die_check "the firmware did not ask the rogue"
	grep -q 'response:200' "$rogue/httpd.log" || die_check "the rogue did not serve its image"
	[[ $line == *'"UEFI HTTPv4'*'Access Denied'* ]] || die_check "refused, but not the HTTP boot: $line"
}
# The firmware fetched the image from the rack's server; the kernel found Secure Boot
# on, locked itself down and took the rack's db key for its keyring.
t_verified_boot() {
	local log=$boot_server_dir/dnsmasq.log dmesg
	grep -q 'vendor class: HTTPClient' "$log" || die_check "the firmware's HTTP boot never asked the rack's server"
	grep -q 'response:200' "$boot_server_dir/httpd.log" || die_check "the rack's server served no image"
	dmesg=$(node_agent 'dmesg')
	grep -q 'secureboot: Secure boot enabled' <<<"$dmesg" || die_check "Secure Boot is off"
	grep -q "Loaded X.509 cert 'Ondrela rack db" <<<"$dmesg" || die_check "the rack's db key is not in the kernel's keyring"
	[ "$(node_agent 'cat /sys/kernel/security/lockdown')" = 'none [integrity] confidentiality' ] ||
		die_check "lockdown: $(node_agent 'cat /sys/kernel/security/lockdown')"
}
# The rack's words (signed) first, the node's own (its SMBIOS strings) after them.
t_verified_words() {
	local cmdline mac
	mac=$(node_mac 0)
	cmdline=$(node_agent 'cat /proc/cmdline')
	[ "$cmdline" = "$node_rack_words BOOTIF=01-${mac//:/-} vornd=$node_host_address:$node_port $(node_serial_console_word) ondrela.test_agent vorn.simulate=normal ondrela.serial_term=screen" ] ||
		die_check "kernel words: $cmdline"
}
# The image's own dummy, as DKMS built it, before the rack's key signed it.
t_unsigned_module_refused() {
	local dir=$art/unsigned module answer
	mkdir -p "$dir"
	(cd "$dir" && cpio -id --quiet "usr/lib/modules/$KERNEL_RELEASE/updates/dkms/dummy.ko" <"$node_image")
	module=$dir/usr/lib/modules/$KERNEL_RELEASE/updates/dkms/dummy.ko
	[ -f "$module" ] || die_check "no dummy.ko in the image"
	node_agent "base64 -d >/tmp/unsigned.ko <<'END'
$(base64 -w76 "$module")
END" || die_check "the module did not reach the node"
	answer=$(node_agent 'insmod /tmp/unsigned.ko 2>&1') && die_check "an unsigned module loaded"
	grep -q 'Key was rejected by service' <<<"$answer" || die_check "insmod: $answer"
	[ "$(node_agent 'modinfo -F signer dummy')" = 'Ondrela rack db' ] || die_check "the loaded dummy is not signed by the rack"
}
# sign_test_module FILE: under lockdown a module loads only signed; the verified boot's
# checks sign the test's own with the rack's key (node_module_key), as an operator would.
sign_test_module() {
	[ -n "${node_module_key:-}" ] || return 0
	"$KERNEL_HEADERS/scripts/sign-file" sha256 "$node_module_key.key" "$node_module_key.crt" "$1"
}
# rogue_image FILE: the rack's own signed image with the signature replaced by one of
# a key the rack never enrolled, as a rogue with a signing key of its own would serve.
rogue_image() {
	local file=$1 genuine
	genuine=$(node_signed_image) || return 1
	openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 1 -subj "/CN=rogue/" \
		-keyout "$file.key" -out "$file.crt" 2>/dev/null || return 1
	cp "$genuine" "$file.unsigned"
	sbattach --remove "$file.unsigned" || return 1
	sbsign --key "$file.key" --cert "$file.crt" --output "$file" "$file.unsigned" 2>/dev/null || return 1
	rm -f "$file.unsigned"
}

# For a developer: boots the normal node and holds it until the emulator ends (the
# tmux socket and the agent pipes are printed).
scenario_hold() {
	boot_node "$art" "${ONDRELA_NODE_BOOT:-bios}" vorn.simulate=normal ondrela.serial_term=screen || return
	echo "tmux -L ondrela-node-$$ attach; agent pipes in $art"
	while node_alive; do sleep 1; done
}

case $scenario in
full | uefi | verified | rack | twins | squatter | nolease | latelease | leaselost | httpcut | plain | crash | garbage | failed | degraded | bmc | slowline | consoles | demo | hold) ;;
*) echo "usage: $0 BUILD_DIR full|uefi|verified|rack|twins|squatter|nolease|latelease|leaselost|httpcut|plain|crash|garbage|failed|degraded|bmc|slowline|consoles|demo|hold" >&2
	exit 2 ;;
esac
trap finish EXIT
"scenario_$scenario"

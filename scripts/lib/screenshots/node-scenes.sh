#!/usr/bin/env bash
# The README's pictures of the example node: its serial console (the tmux pane the
# serial line is attached to, photographed like the other screenshots) and tty1 (the
# emulator's own screendump of the VGA display), both once its boot over the network
# reached READY; and a rack of four booting at once (the demo's tmux panes on a
# terminal that holds them in a grid), once one node is READY and another FAILED.
# scripts/screenshots.sh runs this:
#   node-scenes.sh OUTPUT_DIR
# Needs what the node test needs (bash scripts/setup-tests.sh) and the tools
# screenshots.sh makes sure of.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
output=$(mkdir -p "${1:?output directory}" && cd "$1" && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
# shellcheck source=tests/node/node_lib.sh
. "$top/tests/node/node_lib.sh"
# shellcheck source=scripts/lib/screenshots/photograph.sh
. "$top/scripts/lib/screenshots/photograph.sh"
node_prepared_network "$0" "$@"
art=$node_build/node-screenshots
rack_tmux=(tmux -L "ondrela-rack-shot-$$" -f /dev/null)
trap 'node_stop; "${rack_tmux[@]}" kill-server 2>/dev/null || true' EXIT
node_boot "$art" bios vorn.simulate=normal ondrela.serial_term=screen
node_wait_pane 300 'State +READY' || { echo "screenshots: the node never reached READY" >&2; exit 1; }
node_settled_pane -e -N >"$art/ttyS0.pane"
photograph "$art/ttyS0.pane" "$output/node-ttyS0.png" "$node_columns" "$node_rows"
node_screendump "$output/node-tty1.png" || { echo "screenshots: no screendump" >&2; exit 1; }
echo "wrote $output/node-tty1.png"
node_stop

# The rack: the demo itself, in a network namespace of its own.
rack=$node_build/node-screenshots-rack
mkdir -p "$rack"
rack_columns=161 rack_rows=52
TERM=xterm "${rack_tmux[@]}" new-session -d -s shot -x "$rack_columns" -y "$rack_rows" \
	"env -u TMUX bash $top/scripts/node-demo.sh --nodes 4 --scenarios normal,degraded,failed,crash"
deadline=$(($(date +%s) + 400))
while :; do
	pane=$("${rack_tmux[@]}" capture-pane -p -t shot)
	grep -q 'State        READY' <<<"$pane" && grep -q 'State        FAILED' <<<"$pane" && break
	[ "$(date +%s)" -lt "$deadline" ] || { echo "screenshots: the rack never showed READY and FAILED" >&2; exit 1; }
	sleep 1
done
sleep 2
"${rack_tmux[@]}" capture-pane -p -e -N -t shot >"$rack/rack.pane"
photograph "$rack/rack.pane" "$output/node-rack.png" "$rack_columns" "$rack_rows"
# Ctrl-B d ends the demo; its table of senders is kept beside the picture.
"${rack_tmux[@]}" send-keys -t shot C-b d
sleep 3
"${rack_tmux[@]}" capture-pane -p -t shot >"$rack/rack-end.txt"

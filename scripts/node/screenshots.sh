#!/usr/bin/env bash
# The README's pictures of the example node: its serial console (the tmux pane the
# serial line is attached to, photographed like the other screenshots) and tty1 (the
# emulator's own screendump of the VGA display), both once the boot reached READY; and
# a rack of four booting at once (the demo's tmux panes, photographed the same way).
#   bash scripts/node/screenshots.sh [OUTPUT_DIR]     # default docs/screenshots
# Needs what the node test needs (bash scripts/setup-tests.sh) and chromium.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
output=$(mkdir -p "${1:-$top/docs/screenshots}" && cd "${1:-$top/docs/screenshots}" && pwd)
# shellcheck source=scripts/node/node-vm.sh
. "$top/scripts/node/node-vm.sh"
# shellcheck source=tests/node/node_lib.sh
. "$top/tests/node/node_lib.sh"
command -v chromium >/dev/null || { echo "screenshots: chromium is needed" >&2; exit 1; }
[ "${ONDRELA_NODE_NETNS:-}" = 1 ] || node_prepare >/dev/null
node_private_network "$0" "$@"
node_prepare >/dev/null
art=$node_build/node-screenshots
rack_tmux=(tmux -L "ondrela-rack-shot-$$" -f /dev/null)
trap 'node_stop; "${rack_tmux[@]}" kill-server 2>/dev/null || true' EXIT

# photograph PANE_CAPTURE PNG COLUMNS ROWS: the capture drawn as HTML, shot by chromium.
photograph() {
	local size
	size=$(python3 "$top/scripts/screenshots/pane_to_html.py" "$1" "$1.html" "$3" "$4")
	rm -rf "$art/chromium"
	mkdir -p "$art/chromium"
	chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
		--disable-sync --user-data-dir="$art/chromium" --no-sandbox --hide-scrollbars --force-device-scale-factor=2 \
		--window-size="$size" --screenshot="$2" "file://$1.html" >"$art/chromium.log" 2>&1 ||
		{ cat "$art/chromium.log" >&2; exit 1; }
}

node_boot "$art" bios vorn.simulate=normal ondrela.serial_term=screen
node_wait_pane 300 'State +READY' || { echo "screenshots: the node never reached READY" >&2; exit 1; }
node_settled_pane -e -N >"$art/ttyS0.pane"
photograph "$art/ttyS0.pane" "$output/node-ttyS0.png" "$node_columns" "$node_rows"
node_screendump "$output/node-tty1.png" || { echo "screenshots: no screendump" >&2; exit 1; }
node_stop
# The rack's pictures go into the same directory; node_boot starts afresh.
rack=$node_build/node-screenshots-rack
mkdir -p "$rack"

# The rack: the demo itself on a terminal that holds four consoles in a grid, photographed
# once one node is READY and another FAILED.
rack_columns=161 rack_rows=52
TERM=xterm "${rack_tmux[@]}" new-session -d -s shot -x "$rack_columns" -y "$rack_rows" \
	"env -u TMUX bash $top/scripts/node/demo.sh --nodes 4 --scenarios normal,degraded,failed,crash"
deadline=$(($(date +%s) + 400))
while :; do
	pane=$("${rack_tmux[@]}" capture-pane -p -t shot)
	grep -q 'State        READY' <<<"$pane" && grep -q 'State        FAILED' <<<"$pane" && break
	[ "$(date +%s)" -lt "$deadline" ] || { echo "screenshots: the rack never showed READY and FAILED" >&2; exit 1; }
	sleep 1
done
sleep 2
"${rack_tmux[@]}" capture-pane -p -e -N -t shot >"$rack/rack.pane"
art=$rack photograph "$rack/rack.pane" "$output/node-rack.png" "$rack_columns" "$rack_rows"
"${rack_tmux[@]}" send-keys -t shot C-b d
sleep 3
"${rack_tmux[@]}" capture-pane -p -t shot >"$rack/rack-end.txt"
echo "wrote $output/node-ttyS0.png $output/node-tty1.png $output/node-rack.png"

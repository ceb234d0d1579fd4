#!/usr/bin/env bash
# The README's pictures of the example node: its serial console (the tmux pane the
# serial line is attached to, photographed like the other screenshots) and tty1 (the
# emulator's own screendump of the VGA display), both once the boot reached READY.
#   bash scripts/screenshots.sh [OUTPUT_DIR]     # default docs/screenshots
# Needs what the node test needs (bash scripts/setup-tests.sh) and chromium.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
output=$(mkdir -p "${1:-$top/docs/screenshots}" && cd "${1:-$top/docs/screenshots}" && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$top/scripts/lib/node/node-vm.sh"
# shellcheck source=tests/node/node_lib.sh
. "$top/tests/node/node_lib.sh"
command -v chromium >/dev/null || { echo "screenshots: chromium is needed" >&2; exit 1; }
[ "${ONDRELA_NODE_NETNS:-}" = 1 ] || node_prepare >/dev/null
node_private_network "$0" "$@"
node_prepare >/dev/null
art=$node_build/node-screenshots
trap node_stop EXIT
node_boot "$art" vorn.simulate=normal ondrela.serial_term=screen
node_wait_pane 300 'State +READY' || { echo "screenshots: the node never reached READY" >&2; exit 1; }
node_settled_pane -e -N >"$art/ttyS0.pane"
size=$(python3 "$top/scripts/lib/screenshots/pane_to_html.py" "$art/ttyS0.pane" "$art/ttyS0.html" "$node_columns" "$node_rows")
mkdir -p "$art/chromium"
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
	--disable-sync --user-data-dir="$art/chromium" --no-sandbox --hide-scrollbars --force-device-scale-factor=2 \
	--window-size="$size" --screenshot="$output/node-ttyS0.png" "file://$art/ttyS0.html" >"$art/chromium.log" 2>&1 ||
	{ cat "$art/chromium.log" >&2; exit 1; }
node_screendump "$output/node-tty1.png" || { echo "screenshots: no screendump" >&2; exit 1; }
echo "wrote $output/node-ttyS0.png $output/node-tty1.png"

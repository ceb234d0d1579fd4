#!/usr/bin/env bash
# The README's pictures of the example node: its serial console (the tmux pane the
# serial line is attached to, photographed like the other screenshots) and tty1 (the
# emulator's own screendump of the VGA display), both once the boot reached READY.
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
[ "${ONDRELA_NODE_NETNS:-}" = 1 ] || node_prepare >/dev/null
node_private_network "$0" "$@"
node_prepare >/dev/null
art=$node_build/node-screenshots
trap node_stop EXIT
node_boot "$art" vorn.simulate=normal ondrela.serial_term=screen
node_wait_pane 300 'State +READY' || { echo "screenshots: the node never reached READY" >&2; exit 1; }
node_settled_pane -e -N >"$art/ttyS0.pane"
photograph "$art/ttyS0.pane" "$output/node-ttyS0.png" "$node_columns" "$node_rows"
node_screendump "$output/node-tty1.png" || { echo "screenshots: no screendump" >&2; exit 1; }
echo "wrote $output/node-tty1.png"

#!/usr/bin/env bash
# Boots the example node with its serial console on this terminal: the status console
# comes up full screen on the serial line and follows a simulated boot (F1 help, F2
# diagnostics, F3 journal, F12 maintenance shell). Ctrl-A X quits the emulator.
#
# usage: bash scripts/node-demo.sh [normal|degraded|failed|garbage|crash] [KERNEL_WORD...]
# e.g. vorn.console=plain as a kernel word brings up line mode instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/node/node-vm.sh
. "$here/lib/node/node-vm.sh"
[ "${ONDRELA_NODE_NETNS:-}" = 1 ] || node_prepare >/dev/null
node_private_network "$here/node-demo.sh" "$@"
node_prepare >/dev/null
mode=${1:-normal}
case $mode in normal | degraded | failed | garbage | crash) shift || true ;; *) mode=normal ;; esac
log=$node_cache/demo-discovery.log
node_start_listener "$log"
trap 'kill "$node_listener_pid" 2>/dev/null || true' EXIT

term_word=
case ${TERM:-} in "" | *[!a-zA-Z0-9.+-]*) ;; *) term_word=ondrela.serial_term=$TERM ;; esac
node_qemu_command "vorn.simulate=$mode" $term_word "$@"
echo "Booting the example node ($mode); the console appears on this terminal. Ctrl-A X quits." >&2
# Ctrl-C and the other keys go to the node, not to the emulator; Ctrl-A X quits it,
# Ctrl-A C switches to its monitor.
"${node_qemu[@]}" -chardev stdio,id=serial,mux=on,signal=off -serial chardev:serial \
	-mon chardev=serial,mode=readline || true
stty sane 2>/dev/null || true
tput sgr0 2>/dev/null || true
clear 2>/dev/null || true
echo "The discovery endpoint received:"
cat "$log" 2>/dev/null || echo "(nothing)"

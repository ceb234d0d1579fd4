#!/usr/bin/env bash
# The README's screenshots of the console on the sample node (scripts/screenshots.sh
# runs this): each scene runs the built vorn-ondrela-console in an 80x24 tmux terminal
# over a copy of the sample node, the pane is captured with its colours and
# photographed (photograph.sh).
#   console-scenes.sh OUTPUT_DIR
# Needs a build (scripts/build.sh) and the tools screenshots.sh makes sure of.
# KEEP_WORK=1 leaves the work directory (panes, HTML pages, launchers) for a look.
# Every scene runs in private mount and host-name namespaces: the journal scene's entries
# are written into a journal directory of its own, never into the machine's journal.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
output=${1:?output directory}
console=$build/console/vorn-ondrela-console
columns=80
lines=24

fail() { echo "screenshots: $*" >&2; exit 1; }
# shellcheck source=scripts/lib/screenshots/photograph.sh
. "$top/scripts/lib/screenshots/photograph.sh"

[ -x "$console" ] || fail "no console at $console; build first with scripts/build.sh"

journal_remote=
for candidate in /usr/lib/systemd/systemd-journal-remote /lib/systemd/systemd-journal-remote; do
    [ -x "$candidate" ] && { journal_remote=$candidate; break; }
done
[ -n "$journal_remote" ] || fail "no systemd-journal-remote"

work=$(mktemp -d /tmp/ondrela-screenshots-XXXXXX)
socket=$work/tmux.sock
cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    if [ -n "${KEEP_WORK:-}" ]; then echo "screenshots: left $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$output"

# Root gets private namespaces directly; anyone else through a user namespace.
if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --mount --uts --propagation private)
else
    isolate=(unshare --user --map-root-user --mount --uts --propagation private)
fi

quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# A fresh copy of the sample node for one scene.
new_world() {
    local world=$work/$1
    rm -rf "$world"
    cp -r "$top/examples/sample-node" "$world"
    echo "$world"
}

# put WORLD FILE LINE...: one status file, written whole.
put() {
    local file=$1/$2; shift 2
    printf '%s\n' "$@" > "$file"
}

# The launcher of one scene: a node's host name, the world's inputs, UTC, an xterm, and
# for the journal scene the private journal mounted where the library looks.
write_launcher() {  # write_launcher SCENE WORLD [JOURNAL_DIR]
    local scene=$1 world=$2 journal=${3:-}
    local script=$work/$scene.launch.sh
    {
        echo "set -e"
        echo "hostname ondrela"
        if [ -n "$journal" ]; then
            echo "mkdir -p /run/log && mount -t tmpfs tmpfs /run/log"
            echo "if [ -d /var/log/journal ]; then mount -t tmpfs tmpfs /var/log/journal; fi"
            echo "if ! grep -Eq '^[0-9a-f]{32}\$' /etc/machine-id 2>/dev/null; then"
            echo "  echo 0123456789abcdef0123456789abcdef > $(quoted "$work/machine-id")"
            echo "  mount --bind $(quoted "$work/machine-id") /etc/machine-id"
            echo "fi"
            echo "machine=\$(cat /etc/machine-id)"
            echo "mkdir -p /run/log/journal/\$machine"
            echo "mount --bind $(quoted "$journal") /run/log/journal/\$machine"
        fi
        echo "set +e"
        echo "export VORN_CMDLINE_FILE=$(quoted "$world/cmdline")"
        echo "export VORN_OS_RELEASE=$(quoted "$world/os-release")"
        echo "export VORN_STATE_FILE=$(quoted "$world/run/ondrela.env")"
        echo "export VORN_DESTINY_FILE=$(quoted "$world/run/destiny")"
        echo "export VORN_RESPONSE_FILE=$(quoted "$world/run/vorn-response.env")"
        echo "export VORN_SYS_ROOT=$(quoted "$world/sys")"
        echo "export VORN_PROC_ROOT=$(quoted "$world/proc")"
        echo "export VORN_EXTENSION_DIR=$(quoted "$world/extensions")"
        echo "export VORN_PROVIDER_DIR=$(quoted "$world/providers")"
        echo "export VORN_STATUS_DIR=$(quoted "$world/status")"
        echo "export VORN_UPTIME_FILE=$(quoted "$world/uptime")"
        echo "export TZ=UTC TERM=xterm"
        echo "unset COLUMNS LINES"
        echo "exec $(quoted "$console")"
    } > "$script"
    echo "$script"
}

capture() { tmux -S "$socket" capture-pane -p -t 0 "$@"; }

# Waits (bounded) until every text is on the screen and two captures in a row agree.
wait_for_screen() {
    local previous="" current text ready
    for _ in $(seq 1 150); do
        current=$(capture -e -N)
        ready=1
        for text in "$@"; do
            capture | grep -qF -- "$text" || ready=0
        done
        if [ "$ready" -eq 1 ] && [ "$current" = "$previous" ]; then
            return 0
        fi
        previous=$current
        sleep 0.1
    done
    echo "--- screen:" >&2
    capture >&2
    fail "the screen never showed: $*"
}

start_console() {  # start_console LAUNCHER
    tmux -S "$socket" -f /dev/null new-session -d -x "$columns" -y "$lines" \
        "$(printf '%q ' "${isolate[@]}") sh $(quoted "$1")"
    tmux -S "$socket" set-option -g status off
}

stop_console() { tmux -S "$socket" kill-server 2>/dev/null || true; }

# Photographs the current pane as OUTPUT/NAME.png.
shoot() {  # shoot NAME
    capture -e -N > "$work/$1.pane"
    photograph "$work/$1.pane" "$output/$1.png" "$columns" "$lines" || exit 1
}

# scene NAME WORLD [JOURNAL_DIR] -- TEXT...: starts the console and waits for its screen.
scene() {
    local name=$1 world=$2 journal=$3; shift 4
    start_console "$(write_launcher "$name" "$world" "$journal")"
    wait_for_screen "$@"
}

status_texts=("Ondrela status" "Vorn contact" "F1 Help   F2 Diagnostics   F3 Logs   F12 Shell")

# The sample node in the middle of its install.
normal=$(new_world normal)
scene status-normal "$normal" "" -- "${status_texts[@]}" "62%"
shoot status-normal

# The help and diagnostics pages over the same node.
tmux -S "$socket" send-keys -t 0 F1
wait_for_screen "Ondrela help" "F1 Back   Esc Back"
shoot help
tmux -S "$socket" send-keys -t 0 Escape
wait_for_screen "${status_texts[@]}"
tmux -S "$socket" send-keys -t 0 F2
wait_for_screen "Ondrela diagnostics" "F2 Back   Esc Back"
shoot diagnostics
stop_console

# Registration retrying: vornd did not answer, the third of five attempts.
degraded=$(new_world degraded)
rm -f "$degraded/status/action.env" "$degraded/run/vorn-response.env" "$degraded/run/destiny"
put "$degraded" status/registration.env SCHEMA=1 STATE=DEGRADED STARTED_SECONDS=48 UPDATED_SECONDS=720 \
    "DETAIL=vornd did not answer" ATTEMPT=3 ATTEMPT_LIMIT=5 NEXT_RETRY_SECONDS=8 \
    "RECOVERY=Check that vornd runs on the management node"
scene status-degraded "$degraded" "" -- "${status_texts[@]}" "DEGRADED"
shoot status-degraded
stop_console

# The install stopped by a disk error.
failed=$(new_world failed)
put "$failed" status/action.env SCHEMA=1 STATE=FAILED STARTED_SECONDS=53 UPDATED_SECONDS=412 \
    "DETAIL=Write to /dev/sda failed: I/O error" ACTION=install TARGET=rocky-compute-9.4 \
    CODE=E_DISK_WRITE "RECOVERY=Check the disk, then reinstall the node from Vorn"
scene status-failed "$failed" "" -- "${status_texts[@]}" "FAILED"
shoot status-failed
stop_console

# The journal viewer over a boot's worth of entries of the Ondrela services.
journal_dir=$work/journal
mkdir -p "$journal_dir"
boot=1715677200  # 2024-05-14 09:00:00 UTC, uptime 0
python3 - "$work/entries.export" "$boot" <<'PYTHON'
import sys
path, boot = sys.argv[1], int(sys.argv[2])
entries = [
    (31, "vorn-ondrela-network.service", "Waiting for a link on eth0"),
    (33, "vorn-ondrela-network.service", "eth0: link up, 1000 Mb/s"),
    (33, "vorn-ondrela-network.service", "Requesting a DHCP lease on eth0"),
    (41, "vorn-ondrela-network.service", "Lease 10.20.3.17/16 via 10.20.0.1"),
    (44, "vorn-ondrela-network.service", "eth0 configured by DHCP"),
    (45, "vorn-ondrela-extensions.service", "Merging 2 extension images"),
    (47, "vorn-ondrela-extensions.service", "2 extension images merged"),
    (48, "vorn-ondrela-registration.service", "Asking vornd at 10.20.0.1:3001"),
    (50, "vorn-ondrela-registration.service", "Registered as compute-017"),
    (52, "vorn-ondrela-registration.service", "vornd assigned install"),
    (53, "vorn-ondrela-action.service", "Installing rocky-compute-9.4"),
    (54, "vorn-ondrela-action.service", "Partitioning /dev/sda (GPT)"),
    (61, "vorn-ondrela-action.service", "Writing image to /dev/sda"),
    (180, "vorn-ondrela-action.service", "Written 4.1 of 16.0 GiB (25%)"),
    (296, "vorn-ondrela-action.service", "Written 8.0 of 16.0 GiB (50%)"),
    (412, "vorn-ondrela-action.service", "Written 9.9 of 16.0 GiB (62%)"),
]
with open(path, "w") as out:
    for number, (uptime, unit, message) in enumerate(entries):
        out.write("__REALTIME_TIMESTAMP=%d\n" % ((boot + uptime) * 1000000 + number))
        out.write("__MONOTONIC_TIMESTAMP=%d\n" % (uptime * 1000000 + number))
        out.write("_BOOT_ID=0123456789abcdef0123456789abcdef\n")
        out.write("_SYSTEMD_UNIT=%s\nSYSLOG_IDENTIFIER=%s\n" % (unit, unit.rsplit(".", 1)[0]))
        out.write("PRIORITY=6\nMESSAGE=%s\n\n" % message)
PYTHON
"$journal_remote" --split-mode=none --output="$journal_dir/system.journal" "$work/entries.export" \
    > "$work/journal-remote.log" 2>&1 || { cat "$work/journal-remote.log" >&2; fail "no journal written"; }
journal_world=$(new_world journal-node)
scene journal "$journal_world" "$journal_dir" -- "${status_texts[@]}"
tmux -S "$socket" send-keys -t 0 F3
wait_for_screen "Written 9.9 of 16.0 GiB (62%)" "F3 Back   Esc Back"
shoot journal
stop_console

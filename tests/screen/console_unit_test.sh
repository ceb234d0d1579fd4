#!/usr/bin/env bash
# The console's unit under a real systemd: a Debian 12 container booted with
# systemd-nspawn runs vorn-ondrela-console@console.service on the container's console,
# which is a tmux pane here. The operator ends the line-mode console with Ctrl-C again
# and again, then crashes it with Ctrl-\ again and again; systemd must keep starting it,
# and the console must be back on the terminal at the end.
# Usage: console_unit_test.sh BUILD_DIR CONSOLE_BINARY UNIT_FILE
set -euo pipefail
build=${1:?build directory}
console=${2:?console binary}
unit=${3:?unit file}
root=$build/container/bookworm
if [ ! -f "$root/.ondrela-ready" ]; then
    echo "FAIL: no container root at $root; run bash scripts/test.sh or scripts/setup-tests.sh first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/ondrela-unit-XXXXXX)
tmux_socket=$work/tmux.sock
machine=ondrela-unit-$$
cleanup() {
    tmux -S "$tmux_socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The container's unit directory: our unit enabled on the console, line mode chosen by
# a command-line file of its own, and the container's own console login masked.
system=$work/system
mkdir -p "$system/multi-user.target.wants" "$system/vorn-ondrela-console@console.service.d"
cp "$unit" "$system/vorn-ondrela-console@.service"
ln -s ../vorn-ondrela-console@.service "$system/multi-user.target.wants/vorn-ondrela-console@console.service"
ln -s /dev/null "$system/console-getty.service"
printf 'vorn.console=plain\n' >"$work/cmdline"
cat >"$system/vorn-ondrela-console@console.service.d/test.conf" <<'CONF'
[Service]
Environment=VORN_CMDLINE_FILE=/etc/ondrela-test-cmdline
CONF
executable=$(sed -n 's/^ExecStart=//p' "$unit")

tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 24 \
    "systemd-nspawn --quiet --register=no --keep-unit --machine=$machine -D $root --volatile=overlay \
        --console=interactive --bind-ro=$system:/etc/systemd/system --bind-ro=$work/cmdline:/etc/ondrela-test-cmdline \
        --bind-ro=$console:$executable -b systemd.show_status=0 2>$work/nspawn.log; echo NSPAWN-ENDED; sleep 600"
tmux -S "$tmux_socket" set-option -g status off

screen() { tmux -S "$tmux_socket" capture-pane -p -t 0; }

# The container's init (the first process named systemd below nspawn), to run
# systemctl inside it.
leader=""
for _ in $(seq 300); do
    nspawn=$(pgrep -f "^systemd-nspawn .*--machine=$machine" -o || true)
    if [ -n "$nspawn" ]; then
        leader=$(ps -e -o pid=,ppid=,comm= | awk -v top="$nspawn" '
            { parent[$1] = $2; name[$1] = $3 }
            END { for (p in name) if (name[p] == "systemd") { q = p
                      while (q in parent && q != top && q > 1) q = parent[q]
                      if (q == top) print p } }' | sort -n | head -1)
        [ -n "$leader" ] && break
    fi
    sleep 0.1
done
[ -n "$leader" ] || { echo "FAIL: the container did not boot"; cat "$work/nspawn.log"; screen; exit 1; }
in_container() { nsenter -t "$leader" -a "$@"; }
property() { in_container systemctl show -P "$1" vorn-ondrela-console@console.service 2>/dev/null; }

# Waits (bounded, polled) until the console runs as a new process, other than $1.
wait_for_console() {
    local before=$1 pid
    for _ in $(seq 300); do
        pid=$(property MainPID || true)
        if [ -n "$pid" ] && [ "$pid" != 0 ] && [ "$pid" != "$before" ] && [ "$(property SubState)" = running ] &&
            screen | grep -q "Type shell and press Enter"; then
            echo "$pid"
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL: the console did not come back (state $(property ActiveState)/$(property SubState), result $(property Result))" >&2
    screen >&2
    return 1
}

pid=$(wait_for_console 0)
echo "console up as $pid"
# The unit's settings are all known to this systemd.
verify=$(in_container systemd-analyze verify --man=no vorn-ondrela-console@console.service 2>&1 | grep -i 'vorn-ondrela' || true)
[ -z "$verify" ] || { echo "FAIL: systemd-analyze verify:"; echo "$verify"; exit 1; }
# Each end is followed by a start one second later, so seven of them fall well within
# systemd's default window of five starts in ten seconds.
for key in C-c C-c C-c C-c C-c C-c C-c 'C-\' 'C-\' 'C-\' 'C-\' 'C-\' 'C-\' 'C-\'; do
    tmux -S "$tmux_socket" send-keys -t 0 "$key"
    pid=$(wait_for_console "$pid")
    echo "$key: console back as $pid (restarts: $(property NRestarts))"
done

fail=0
[ "$(property ActiveState)" = active ] || { echo "FAIL: unit state $(property ActiveState)"; fail=1; }
[ "$(property NRestarts)" -ge 14 ] || { echo "FAIL: only $(property NRestarts) restarts"; fail=1; }
screen | grep -q "Vorn Ondrela |" || { echo "FAIL: no status line on the console"; screen; fail=1; }
in_container systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 300); do
    screen | grep -q NSPAWN-ENDED && break
    sleep 0.1
done
[ "$fail" = 0 ] && echo "PASS: the console came back after every end and every crash"
exit "$fail"

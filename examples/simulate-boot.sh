#!/usr/bin/env bash
# Plays a node's boot into a live sample world, so the console can be watched following it:
#   examples/simulate-boot.sh [normal|degraded|failed] [WORLD_DIR]
# then, in another terminal: . examples/sample-node.env WORLD_DIR; build/console/vorn-ondrela-console
# normal: network, registration, an install with rising progress, READY (about a minute).
# degraded: registration retries (ATTEMPT/ATTEMPT_LIMIT/NEXT_RETRY_SECONDS) before it succeeds.
# failed: the install stops with CODE, DETAIL and RECOVERY.
# The records and the way they are written (a temporary name, then a rename, as the
# real services do) are the boot simulator's, examples/stage-lib.sh, which the
# example node's services use as well.
set -euo pipefail
mode=${1:-normal}
world=${2:-/tmp/ondrela-live}
case $mode in normal|degraded|failed) ;; *) echo "usage: $0 [normal|degraded|failed] [WORLD_DIR]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/sample-node

rm -rf "$world"
mkdir -p "$world/status" "$world/run"
cp -r "$sample/sys" "$sample/extensions" "$sample/providers" "$world/"
cp "$sample/os-release" "$world/"
cp "$sample/cmdline" "$world/"

# The world has no kernel of its own: its clock is this machine's, as if the node had
# booted boot_offset seconds before the simulation started, and it writes that into
# the world's uptime file as time passes.
boot_offset=30
started=$(date +%s)
now() { echo $(( boot_offset + $(date +%s) - started )); }
status_dir=$world/status
run_dir=$world/run
# shellcheck source=examples/stage-lib.sh
. "$here/stage-lib.sh"

tick() {  # tick SECONDS: keep the uptime moving while time passes
    local i
    for (( i = 0; i < $1; i++ )); do
        put "$world/uptime" "$(now).00 $(( $(now) * 2 )).00"
        sleep 1
    done
}

endpoint=10.20.0.1:3001
target=rocky-compute-9.4
disk=/dev/sda
echo "simulating a $mode boot in $world (Ctrl-C stops)"
put "$world/uptime" "$(now).00 0.00"
t=$(now); stage network CONFIGURING_NETWORK "$t" "Requesting a DHCP lease on eth0"
tick 5
put "$run_dir/ondrela.env" "VORN_INTERFACE=eth0" "VORN_SOURCE_PREFIXED_ADDRESS=10.20.3.17/16" \
    "VORN_GATEWAY=10.20.0.1" 'VORN_DNS_SERVERS="10.20.0.1 10.20.0.2"' "VORN_NETWORK_METHOD=dhcp" \
    "VORNDEST=$endpoint"
stage network READY "$t" "eth0 configured by DHCP"
tick 3
stage extensions READY "$(now)" "2 extension images merged"
t=$(now); registration_contacting "$t" "$endpoint"
tick 4
if [ "$mode" = degraded ]; then
    for attempt in 1 2; do
        registration_unanswered "$t" "$attempt" 8
        tick 8
        registration_retrying "$t" "$endpoint" "$(( attempt + 1 ))"
        tick 3
    done
fi
# The sample node is the one the sample world's files describe.
registration_response compute-017
registration_assigned "$t" "$target" compute-017
tick 3
t=$(now)
for percent in 0 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 80 85 90 95 100; do
    if [ "$mode" = failed ] && [ "$percent" -eq 45 ]; then
        install_failed "$t" "$target" "$disk"
        echo "install failed; the world stays as it is"
        exit 0
    fi
    install_writing "$t" "$target" "$disk" "$percent"
    tick 2
done
install_done "$t" "$target"
echo "install complete"

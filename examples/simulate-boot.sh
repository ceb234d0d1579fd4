#!/usr/bin/env bash
# Plays a node's boot into a live sample world, so the console can be watched following it:
#   examples/simulate-boot.sh [normal|degraded|failed] [WORLD_DIR]
# then, in another terminal: . examples/sample-node.env WORLD_DIR; build/console/vorn-ondrela-console
# normal: network, registration, an install with rising progress, READY (about a minute).
# degraded: registration retries (ATTEMPT/ATTEMPT_LIMIT/NEXT_RETRY_SECONDS) before it succeeds.
# failed: the install stops with CODE, DETAIL and RECOVERY.
# Every file is written to a temporary name and renamed, as the real services do.
set -euo pipefail
mode=${1:-normal}
world=${2:-/tmp/ondrela-live}
case $mode in normal|degraded|failed) ;; *) echo "usage: $0 [normal|degraded|failed] [WORLD_DIR]" >&2; exit 2 ;; esac
sample=$(cd "$(dirname "$0")" && pwd)/sample-node

rm -rf "$world"
mkdir -p "$world/status" "$world/run"
cp -r "$sample/sys" "$sample/extensions" "$sample/providers" "$world/"
cp "$sample/os-release" "$world/"
cp "$sample/cmdline" "$world/"

boot_offset=30
started=$(date +%s)
now() { echo $(( boot_offset + $(date +%s) - started )); }

put() {  # put FILE CONTENT...
    local file=$world/$1; shift
    printf '%s\n' "$@" > "$file.new"
    mv -f "$file.new" "$file"
}
stage() {  # stage NAME STATE STARTED DETAIL [EXTRA_LINE...]
    local name=$1 state=$2 since=$3 detail=$4; shift 4
    put "status/$name.env" "SCHEMA=1" "STATE=$state" "STARTED_SECONDS=$since" \
        "UPDATED_SECONDS=$(now)" "DETAIL=$detail" "$@"
}
tick() {  # tick SECONDS: keep the uptime moving while time passes
    local i
    for (( i = 0; i < $1; i++ )); do
        put uptime "$(now).00 $(( $(now) * 2 )).00"
        sleep 1
    done
}

echo "simulating a $mode boot in $world (Ctrl-C stops)"
put uptime "$(now).00 0.00"
t=$(now); stage network CONFIGURING_NETWORK "$t" "Requesting a DHCP lease on eth0"
tick 5
put run/ondrela.env "VORN_INTERFACE=eth0" "VORN_SOURCE_PREFIXED_ADDRESS=10.20.3.17/16" \
    "VORN_GATEWAY=10.20.0.1" 'VORN_DNS_SERVERS="10.20.0.1 10.20.0.2"' "VORN_NETWORK_METHOD=dhcp" \
    "VORNDEST=10.20.0.1:3001"
stage network READY "$t" "eth0 configured by DHCP"
tick 3
stage extensions READY "$(now)" "2 extension images merged"
t=$(now); stage registration CONTACTING_VORN "$t" "Asking vornd at 10.20.0.1:3001"
tick 4
if [ "$mode" = degraded ]; then
    for attempt in 1 2; do
        stage registration DEGRADED "$t" "vornd did not answer" "ATTEMPT=$attempt" "ATTEMPT_LIMIT=5" \
            "NEXT_RETRY_SECONDS=8" "RECOVERY=Check that vornd runs on the management node"
        tick 8
        stage registration CONTACTING_VORN "$t" "Asking vornd at 10.20.0.1:3001" "ATTEMPT=$(( attempt + 1 ))" "ATTEMPT_LIMIT=5"
        tick 3
    done
fi
put run/vorn-response.env "VORN_NODE_NAME=compute-017"
stage registration ACTION_RECEIVED "$t" "vornd assigned install" "NODE_NAME=compute-017" \
    "ACTION=install" "TARGET=rocky-compute-9.4"
tick 3
t=$(now)
for percent in 0 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 80 85 90 95 100; do
    if [ "$mode" = failed ] && [ "$percent" -eq 45 ]; then
        stage action FAILED "$t" "Write to /dev/sda failed: Input/output error" "ACTION=install" \
            "TARGET=rocky-compute-9.4" "CODE=E_DISK_WRITE" \
            "RECOVERY=Check the disk, then reinstall the node from Vorn"
        echo "install failed; the world stays as it is"
        exit 0
    fi
    stage action RUNNING "$t" "Writing image to /dev/sda" "ACTION=install" "TARGET=rocky-compute-9.4" \
        "PROGRESS_PERCENT=$percent"
    tick 2
done
stage action READY "$t" "Image installed; rebooting into it" "ACTION=install" "TARGET=rocky-compute-9.4"
echo "install complete"

#!/usr/bin/env bash
# Prepares the Debian 12 root file system that the unit test boots with systemd-nspawn:
# systemd as init and the shell tools the test drives, made once with debootstrap and
# cached. Usage: prepare-container.sh DIRECTORY. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
directory=${1:?directory for the container root}
root=$directory/bookworm
if [ -x "$root/lib/systemd/systemd" ] && [ -f "$root/.ondrela-ready" ]; then
    exit 0
fi
mirror=$("$top/scripts/lib/debian-archive.sh") || { echo "no Debian mirror in the apt sources" >&2; exit 1; }
rm -rf "$root"
mkdir -p "$directory"
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,procps,util-linux,libnewt0.52 bookworm "$root" "$mirror" \
    >"$directory/debootstrap.log" 2>&1 || { tail -20 "$directory/debootstrap.log" >&2; exit 1; }
touch "$root/.ondrela-ready"

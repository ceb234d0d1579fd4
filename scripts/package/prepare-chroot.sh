#!/usr/bin/env bash
# Makes the Debian 12 chroot that the package test installs our packages into: a minimal
# system from debootstrap plus the libraries the programs link against, so that the test
# itself downloads nothing. Made once under DIR (default build/package-chroot) and kept;
# a second run only checks that it is there. Usage: prepare-chroot.sh [DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$top/build/package-chroot}
root=$dir/bookworm
# What the packages' shared-library dependencies resolve to on bookworm.
runtime_packages=(libnewt0.52 libsystemd0 libstdc++6)

log() { echo "prepare-chroot: $*" >&2; }

if [ -f "$dir/ready" ] && [ -x "$root/usr/bin/apt-get" ]; then
    log "using the chroot in $root"
    exit 0
fi
mirror=$("$top/scripts/package/debian-mirror.sh") || { log "no Debian archive for bookworm in the apt sources"; exit 1; }
rm -rf "$dir"
mkdir -p "$dir"
log "debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -20 "$dir/debootstrap.log" >&2; exit 1; }
unshare --mount --propagation private sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    exec chroot "$root" "$@"' sh "$root" sh -c '
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" &&
    apt-get clean' sh "${runtime_packages[@]}" >"$dir/install.log" 2>&1 ||
    { tail -20 "$dir/install.log" >&2; exit 1; }
touch "$dir/ready"
log "chroot ready in $root"

#!/usr/bin/env bash
# Makes the two Debian 12 chroots of the package test under DIR (default
# build/package-chroot), once, so that the test itself downloads nothing:
#   DIR/bookworm        a minimal system plus the libraries our programs link against;
#                       the test installs the packages into a copy of it;
#   DIR/bookworm-build  the same plus build-essential and the Build-Depends of
#                       debian/control, nothing else; the packages are built in it, which
#                       shows that those build dependencies are enough (no test frameworks).
# A second run only checks them, and brings the build chroot up to date when
# debian/control has changed. Usage: prepare-chroot.sh [DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dir=${1:-$top/build/package-chroot}
# What the packages' shared-library dependencies resolve to on bookworm.
runtime_packages=(libnewt0.52 libsystemd0 libstdc++6)

log() { echo "prepare-chroot: $*" >&2; }

in_root() {  # in_root ROOT COMMAND...
    unshare --mount --propagation private sh -c '
        root=$1; shift
        mount -t proc proc "$root/proc"
        exec chroot "$root" "$@"' sh "$@"
}

make_runtime_root() {
    local root=$dir/bookworm mirror
    if [ -f "$root.ready" ] && [ -x "$root/usr/bin/apt-get" ]; then
        log "using $root"
        return
    fi
    mirror=$("$top/scripts/lib/debian-archive.sh") || { log "no Debian archive for bookworm in the apt sources"; exit 1; }
    rm -rf "$root" "$root.ready" "$dir/bookworm-build" "$dir/bookworm-build.control"
    mkdir -p "$dir"
    log "debootstrap bookworm into $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
        { tail -20 "$dir/debootstrap.log" >&2; exit 1; }
    in_root "$root" sh -c 'apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" && apt-get clean' \
        sh "${runtime_packages[@]}" >"$dir/install.log" 2>&1 || { tail -20 "$dir/install.log" >&2; exit 1; }
    touch "$root.ready"
}

make_build_root() {
    local root=$dir/bookworm-build
    if [ -x "$root/usr/bin/dpkg-buildpackage" ] && cmp -s "$top/debian/control" "$root.control"; then
        log "using $root"
        return
    fi
    if [ ! -d "$root" ]; then
        cp -a "$dir/bookworm" "$root"
        mkdir -p "$root/build"
    fi
    rm -rf "$root/tmp/control" && mkdir -p "$root/tmp/control/debian"
    cp "$top/debian/control" "$root/tmp/control/debian/control"
    log "installing build-essential and the build dependencies into $root"
    in_root "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends build-essential &&
        DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends /tmp/control && apt-get clean' \
        >"$dir/build-deps.log" 2>&1 || { tail -20 "$dir/build-deps.log" >&2; exit 1; }
    rm -rf "$root/tmp/control"
    cp "$top/debian/control" "$root.control"
}

make_runtime_root
make_build_root
log "chroots ready in $dir"

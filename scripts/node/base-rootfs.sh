#!/usr/bin/env bash
# Debootstraps the node's base root file system once: Debian 12, minbase plus what a
# network-booted environment carries (systemd as init, udev, kmod, iproute2 and the
# usual tools an operator reaches for in the maintenance shell). build-image.sh
# installs our packages into a copy of it. A second run with the same package list
# only checks the stamp.
#
# usage: base-rootfs.sh [CACHE]     (default build/node; the tree goes to CACHE/base)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${1:-$top/build/node}
packages=(systemd systemd-sysv udev dbus kmod iproute2 iputils-ping ethtool procps less ncurses-base)
stamp="bookworm minbase ${packages[*]}"

mkdir -p "$cache"
if [ -f "$cache/base/.ondrela-base" ] && [ "$(cat "$cache/base/.ondrela-base")" = "$stamp" ]; then
	echo "node base: cached in $cache/base" >&2
	exit 0
fi
mirror=$("$top/scripts/package/debian-mirror.sh") || { echo "node base: no Debian mirror in the apt sources" >&2; exit 1; }
rm -rf "$cache/base.new"
echo "node base: debootstrap into $cache/base (a few minutes)" >&2
if ! debootstrap --variant=minbase --include="$(IFS=,; echo "${packages[*]}")" bookworm \
	"$cache/base.new" "$mirror" >"$cache/debootstrap.log" 2>&1; then
	tail -20 "$cache/debootstrap.log" >&2
	exit 1
fi
# Caches of the bootstrap itself have no place in an image.
rm -rf "$cache/base.new/var/cache/apt/archives/"*.deb "$cache/base.new/var/lib/apt/lists/"*_Packages
echo "$stamp" >"$cache/base.new/.ondrela-base"
rm -rf "$cache/base"
mv "$cache/base.new" "$cache/base"
echo "node base: ready in $cache/base" >&2

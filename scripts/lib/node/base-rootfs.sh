#!/usr/bin/env bash
# Debootstraps the node's base root file system once: Debian 12, minbase plus what a
# network-booted environment carries (systemd as init, udev, kmod, iproute2 and the
# usual tools an operator reaches for in the maintenance shell) and the libraries our
# programs link against, and fetches the VM kernel's image package (for its network
# driver). build-image.sh installs our packages into a copy of the base without
# reaching the archive. A second run with the same package list only checks.
#
# usage: base-rootfs.sh [CACHE [KERNEL_CACHE]]   (defaults build/node, build/kernel-6.12;
#                                                 the tree goes to CACHE/base)
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=${1:-$top/build/node}
kernel_cache=${2:-$top/build/kernel-6.12}
# ncurses-term: the full terminal database, so the terminal an operator names on the
# serial line (alacritty, st, konsole...) is known and the console runs full screen;
# kitty-terminfo and foot-terminfo: the types those programs announce themselves
# (xterm-kitty, foot), which the general database lacks. terminal-types.txt lists what
# the image must resolve. iputils-arping: the network stage's probe of its address for
# another host that holds it (address conflict detection) before it uses the address.
packages=(systemd systemd-sysv udev dbus kmod iproute2 iputils-ping iputils-arping ethtool procps less
	ncurses-base ncurses-term kitty-terminfo foot-terminfo libnewt0.52 libstdc++6)
stamp="bookworm minbase ${packages[*]}"

mkdir -p "$cache"

# The kernel image package of the prepared kernel, kept whole: the image build takes
# a few modules out of it (never its dummy driver).
if [ -f "$kernel_cache/kernel.env" ]; then
	# shellcheck disable=SC1091
	. "$kernel_cache/kernel.env"
	if ! ls "$cache/kernel-deb/linux-image-$KERNEL_RELEASE-unsigned_"*.deb >/dev/null 2>&1; then
		rm -rf "$cache/kernel-deb"
		mkdir -p "$cache/kernel-deb"
		(cd "$cache/kernel-deb" && apt-get download -q "linux-image-$KERNEL_RELEASE-unsigned" >/dev/null)
	fi
else
	echo "node base: no prepared kernel in $kernel_cache (bash scripts/setup-tests.sh); its package is fetched later" >&2
fi

if [ -f "$cache/base/.ondrela-base" ] && [ "$(cat "$cache/base/.ondrela-base")" = "$stamp" ]; then
	echo "node base: cached in $cache/base" >&2
	exit 0
fi
mirror=$("$top/scripts/lib/debian-archive.sh") || { echo "node base: no Debian mirror in the apt sources" >&2; exit 1; }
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

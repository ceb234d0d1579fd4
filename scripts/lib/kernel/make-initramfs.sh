#!/usr/bin/env bash
# Packs the test VM's initramfs: a static busybox, the host's real ip, tc,
# ethtool and kmod (modprobe) with the shared libraries they need, the modules
# that build-modules.sh made, and the extra files named on the command line
# (other modules among them), with a depmod index, so the kernel can load
# "dummy" on demand.
#
# usage: make-initramfs.sh CACHE OUTPUT [SOURCE=DEST...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(cd "$1" && pwd)
output=$2
shift 2
# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"
load_kernel_env "$cache"
root=$(mktemp -d "$cache/initramfs.XXXXXX")
trap 'rm -rf "$root"' EXIT

mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,opt/host/bin,lib/modules/"$KERNEL_RELEASE"/extra}
cp /bin/busybox "$root/bin/busybox"

# Host tools keep their dynamic loader and libraries at the same paths.
for tool in /usr/sbin/ip /usr/sbin/tc /usr/sbin/ethtool /usr/bin/kmod; do
	cp "$tool" "$root/opt/host/bin/"
	for lib in $(ldd "$tool" | awk '/=> \// { print $3 } /^\t\// { print $1 }'); do
		mkdir -p "$root$(dirname "$lib")"
		cp -L "$lib" "$root$lib"
	done
done
# kmod's insmod tries a module's init once; busybox's retries a failed load a
# second way, which would run a failing init (and its log lines) twice.
for name in insmod rmmod; do
	ln -s kmod "$root/opt/host/bin/$name"
done
ln -s /opt/host/bin/kmod "$root/sbin/modprobe"

for ko in "$cache"/modules/*/*.ko; do
	cp "$ko" "$root/lib/modules/$KERNEL_RELEASE/extra/"
done

for entry in "$@"; do
	source=${entry%%=*}
	dest=$root/${entry#*=}
	mkdir -p "$(dirname "$dest")"
	cp "$source" "$dest"
done
# The VM has no modules but these: empty built-in lists keep depmod quiet.
for list in modules.order modules.builtin modules.builtin.modinfo; do
	: >"$root/lib/modules/$KERNEL_RELEASE/$list"
done
depmod -b "$root" "$KERNEL_RELEASE"
chmod 0755 "$root/init"

(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) >"$output.new"
mv "$output.new" "$output"
echo "initramfs $output ($(du -h "$output" | cut -f1))"

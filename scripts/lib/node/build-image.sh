#!/usr/bin/env bash
# Builds the example node's boot image: a copy of the debootstrapped base (base-rootfs.sh)
# with our packages installed by apt, our kernel modules built by DKMS for the VM's
# kernel, the few kernel modules of the kernel's own the node needs, the simulated
# Ondrela services of examples/node and the console on ttyS0 and tty1, packed as one
# initramfs that is the whole root file system (the kernel unpacks it into its tmpfs
# root and starts systemd from it, as network-booted environments do).
#
# usage: build-image.sh [NODE_CACHE [KERNEL_CACHE [KIND]]]   (defaults build/node, build/kernel-6.12, test)
# KIND is the image's last layer (finish-image.sh): test (the tests' root agent, the
# maintenance shell open on the locked root) or demo (root's password, no agent).
# Prints the path of the image. Rebuilt only when one of its inputs changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(mkdir -p "${1:-$top/build/node}" && cd "${1:-$top/build/node}" && pwd)
kernel_cache=$(cd "${2:-$top/build/kernel-6.12}" && pwd)
export DEBIAN_FRONTEND=noninteractive
log() { echo "node image: $*" >&2; }

[ -f "$kernel_cache/kernel.env" ] || { log "no prepared kernel in $kernel_cache: run bash scripts/setup-tests.sh"; exit 1; }
# shellcheck disable=SC1091
. "$kernel_cache/kernel.env"
[ -f "$cache/base/.ondrela-base" ] || { log "no node base in $cache/base: run bash scripts/setup-tests.sh"; exit 1; }
kind=${3:-test}
# The part both kinds share; finish-image.sh adds each kind's small last layer.
image=$cache/node-base.cpio

# Demos, scenarios and benchmarks start side by side, and each asks for the image: one
# builds it, the others wait and then find it current. The lock goes with the process.
exec {lock}>"$cache/.image-lock"
flock "$lock"

# Hash of the tree's files under the given paths (git's view: build trees left out).
files_hash() {
	(cd "$top" && git ls-files -z --cached --others --exclude-standard -- "$@" | LC_ALL=C sort -z |
		xargs -0 sha256sum 2>/dev/null) | sha256sum | cut -d' ' -f1
}

# --- our packages, rebuilt when what goes into them changed ---
debs=$cache/debs
tree=$(files_hash . ':!tests' ':!bench' ':!examples' ':!scripts' ':!README.md' ':!docs')
if [ "$(cat "$debs/.tree" 2>/dev/null)" != "$tree" ]; then
	log "building the Debian packages"
	"$top/scripts/build-debs.sh" "$debs" >/dev/null
	echo "$tree" >"$debs/.tree"
fi
node_files=$(files_hash examples/node examples/stage-lib.sh scripts/lib/node/build-image.sh scripts/lib/node/terminal-types.txt)

# --- the kernel's own modules the node needs, from the image package ---
# Only these are taken; the kernel's dummy driver is excluded by name as well, so
# the node can only ever load ours.
kernel_modules=(drivers/net/virtio_net drivers/net/net_failover net/core/failover fs/autofs/autofs4)
kernel_deb=$(ls "$cache"/kernel-deb/linux-image-"$KERNEL_RELEASE"-unsigned_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$kernel_deb" ] || { log "no kernel image package in $cache/kernel-deb: run bash scripts/setup-tests.sh"; exit 1; }

inputs=$(
	{
		cat "$cache/base/.ondrela-base"
		echo "$tree $node_files"
		echo "$KERNEL_RELEASE ${kernel_modules[*]}"
		basename "$kernel_deb"
	} | sha256sum | cut -d' ' -f1
)
if [ -f "$image" ] && [ "$(cat "$image.inputs" 2>/dev/null)" = "$inputs" ]; then
	log "up to date"
	exec "$top/scripts/lib/node/finish-image.sh" "$cache" "$kind"
fi

work=$cache/work
root=$work/root
rm -rf "$work"
mkdir -p "$work"
log "copying the base"
cp -a "$cache/base" "$root"

in_root() {
	unshare --mount --propagation private sh -c '
		root=$1; shift
		mount -t proc proc "$root/proc"
		mount -t tmpfs tmpfs "$root/run"
		exec chroot "$root" "$@"' sh "$root" "$@"
}

# --- our packages, installed by apt as an image builder does ---
# The base already holds every library they depend on, so apt needs no archive here.
mkdir -p "$root/tmp/debs"
cp "$debs"/vorn-ondrela-console_*.deb "$debs"/ondrela-udp-send_*.deb "$root/tmp/debs/"
log "installing our packages with apt"
if ! in_root sh -c 'apt-get install -y -q --no-install-recommends /tmp/debs/*.deb' \
	>"$work/apt.log" 2>&1; then
	tail -30 "$work/apt.log" >&2
	exit 1
fi
rm -rf "$root/tmp/debs"

# --- the terminals operators bring: every listed type resolves on the node ---
# Asked of the node's own terminal database, as the console there looks a type up.
missing=()
while read -r type; do
	in_root infocmp -1 "$type" >/dev/null 2>&1 || missing+=("$type")
done < <(grep -v '^#' "$top/scripts/lib/node/terminal-types.txt")
if [ ${#missing[@]} -gt 0 ]; then
	log "the node's terminal database lacks ${missing[*]} (scripts/lib/node/terminal-types.txt)"
	exit 1
fi

# --- dummy and symwatch: the ondrela-dkms sources built by DKMS for the VM kernel ---
# DKMS runs on this machine for the VM's kernel, in a private mount namespace so the
# machine's own DKMS tree stays untouched; the modules go where DKMS installs them.
log "building dummy and symwatch with DKMS for $KERNEL_RELEASE"
dkms_work=$work/dkms
mkdir -p "$dkms_work"/{pkg,var-lib-dkms,usr-src,out}
dpkg-deb -x "$debs"/ondrela-dkms_*.deb "$dkms_work/pkg"
if ! unshare --mount --propagation private sh -eu -c '
	work=$1 release=$2 headers=$3
	mount --bind "$work/var-lib-dkms" /var/lib/dkms
	mount --bind "$work/usr-src" /usr/src
	cp -r "$work"/pkg/usr/src/ondrela-* /usr/src/
	version=$(ls /usr/src | sed -n "s/^ondrela-//p")
	dkms add "ondrela/$version"
	dkms build "ondrela/$version" -k "$release" --kernelsourcedir "$headers"
	cp /var/lib/dkms/ondrela/"$version"/"$release"/*/module/*.ko* "$work/out/"
' sh "$dkms_work" "$KERNEL_RELEASE" "$KERNEL_HEADERS" >"$work/dkms.log" 2>&1; then
	tail -30 "$work/dkms.log" >&2
	exit 1
fi
modules_dir=$root/lib/modules/$KERNEL_RELEASE
mkdir -p "$modules_dir/updates/dkms"
cp "$dkms_work"/out/*.ko* "$modules_dir/updates/dkms/"

patterns=()
for module in "${kernel_modules[@]}"; do
	patterns+=("./lib/modules/$KERNEL_RELEASE/kernel/$module.ko*")
done
dpkg-deb --fsys-tarfile "$kernel_deb" |
	tar -x -C "$root" --wildcards --exclude='*/drivers/net/dummy.ko*' \
		"${patterns[@]}" "./lib/modules/$KERNEL_RELEASE/modules.builtin" \
		"./lib/modules/$KERNEL_RELEASE/modules.builtin.modinfo" "./lib/modules/$KERNEL_RELEASE/modules.order"
if find "$modules_dir/kernel" -name 'dummy.ko*' | grep -q .; then
	log "the kernel's own dummy driver got into the image"
	exit 1
fi
depmod -b "$root" "$KERNEL_RELEASE"

# --- the node's own configuration ---
log "configuring the node"
node=$top/examples/node
echo ondrela-node >"$root/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tondrela-node\n' >"$root/etc/hosts"
: >"$root/etc/fstab"
# Every boot is a fresh node: systemd makes a machine ID of its own.
: >"$root/etc/machine-id"
# root is locked here: an empty password would let any local account or broken-into
# service `su` to root. Each kind's last layer says how the maintenance shell opens.
in_root passwd -l root >/dev/null
echo dummy >"$root/etc/modules-load.d/ondrela.conf"
# The console starts at once and owns its terminals: neither the kernel (short of an
# emergency) nor systemd's status lines write over its screen. The kernel's messages stay
# in dmesg and the journal, systemd's failures in the journal and in the console's F3.
mkdir -p "$root/etc/systemd/system.conf.d"
printf '[Manager]\nShowStatus=no\n' >"$root/etc/systemd/system.conf.d/vorn-ondrela-console.conf"
echo "kernel.printk = 1 4 1 7" >"$root/etc/sysctl.d/vorn-ondrela-console.conf"
# The firmware's serial console (SeaBIOS's, which carries the boot ROM's messages to
# ttyS0) turns the terminal's automatic margins off and leaves them off: line mode's long
# lines would be cut at the edge and the maintenance shell's line editing garbled. The
# console's unit turns them on again, with its terminal type's own sequence or else the
# one the firmware undid (a dumb terminal gets nothing). stty then sets a mode the line
# has anyway, which waits until the line has sent that (the terminal reset at the
# console's start would flush it unsent).
mkdir -p "$root/etc/systemd/system/vorn-ondrela-console@ttyS0.service.d"
cat >"$root/etc/systemd/system/vorn-ondrela-console@ttyS0.service.d/margins.conf" <<'EOF'
[Service]
ExecStartPre=-/bin/sh -c 'tput smam 2>/dev/null || [ "$$TERM" = dumb ] || printf "\\033[?7h"; stty icanon'
EOF
# systemd's own modprobe.d asks for no dummy devices at load; this node wants dummy0.
# The file sorts after systemd's, so its option is the one in force.
echo "options dummy numdummies=1" >"$root/etc/modprobe.d/vorn-ondrela-dummy.conf"

mkdir -p "$root/usr/local/lib/vorn-simulated"
cp "$top/examples/stage-lib.sh" "$node"/*-stage "$root/usr/local/lib/vorn-simulated/"
cp "$node"/vorn-ondrela-*.service "$root/etc/systemd/system/"
for unit in "$node"/vorn-ondrela-*.service; do
	install -D -m 0644 "$node/vorn-ondrela-stage-sandbox.conf" "$root/etc/systemd/system/${unit##*/}.d/sandbox.conf"
done
install -D -m 0755 "$node/serial-line-generator" "$root/etc/systemd/system-generators/ondrela-serial-line"

in_root systemctl enable vorn-ondrela-console@ttyS0.service vorn-ondrela-console@tty1.service \
	vorn-ondrela-network.service vorn-ondrela-network-watch.service vorn-ondrela-extensions.service \
	vorn-ondrela-registration.service vorn-ondrela-action.service >"$work/enable.log" 2>&1 ||
	{ cat "$work/enable.log" >&2; exit 1; }
# The console replaces the login prompts; the test agent owns the virtio console.
in_root systemctl disable getty@tty1.service >/dev/null 2>&1 || true
in_root systemctl mask serial-getty@hvc0.service >/dev/null 2>&1
# Nothing else logs in: logind starts no login prompt on tty2 to tty6 when they are
# switched to, and keeps none in reserve.
mkdir -p "$root/etc/systemd/logind.conf.d"
printf '[Login]\nNAutoVTs=0\nReserveVT=0\n' >"$root/etc/systemd/logind.conf.d/vorn-ondrela-console.conf"

# The kernel starts /init from the initramfs: that is systemd.
ln -sfn /lib/systemd/systemd "$root/init"

# What an image does not carry: package caches and lists, documentation.
rm -rf "$root"/var/cache/apt/*.bin "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/* \
	"$root"/usr/share/doc/* "$root"/usr/share/man/* "$root"/usr/share/info/* "$root"/usr/share/locale/*

log "packing $image"
(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet) >"$image.new"
mv "$image.new" "$image"
echo "$inputs" >"$image.inputs"
rm -rf "$work"
log "ready ($(du -h "$image" | cut -f1))"
exec "$top/scripts/lib/node/finish-image.sh" "$cache" "$kind"

#!/usr/bin/env bash
# Prepares a kernel series that trixie-backports carries for the module tests: a
# trixie chroot made by debootstrap (its compiler is the one trixie's kernel
# headers name), the newest point release of SERIES that the archive offers with
# headers, Kbuild tools and an image (the archive keeps only the newest), installed
# headers in the chroot, and the kernel binary and configuration unpacked beside
# it. Everything lives under CACHE and is described in CACHE/kernel.env, in the
# variables of prepare-bookworm.sh plus KERNEL_CHROOT (the chroot; KERNEL_HEADERS
# is a path inside it). A second run only checks the files.
#
# When the archive offers no such kernel, kernel.env says so in
# KERNEL_UNAVAILABLE (naming the series, what was tried and what the archive has
# instead) and the tests for it skip. When SERIES is the newest of series.txt and
# the archive offers a newer one, kernel.env says so in KERNEL_NOTE, which the
# set-up and every test print.
#
# usage: prepare-trixie.sh CACHE SERIES
# ONDRELA_TRIXIE_ROOT puts the chroot elsewhere than CACHE/chroot, so that the
# caches of several kernels can share one.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(mkdir -p "${1:?kernel cache}" && cd "$1" && pwd)
series=${2:?kernel series, e.g. 7.3}
flavour=cloud-amd64
root=${ONDRELA_TRIXIE_ROOT:-$cache/chroot}
export DEBIAN_FRONTEND=noninteractive

# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"

KERNEL_CHROOT=$root
apt_in_root() { in_kernel_root apt-get -q -o DPkg::Lock::Timeout=900 "$@"; }

cached_ok() {
	[ -f "$cache/kernel.env" ] || return 1
	# shellcheck disable=SC1091
	. "$cache/kernel.env"
	[ -z "${KERNEL_UNAVAILABLE:-}" ] && [ "${KERNEL_SERIES:-}" = "$series" ] && [ -f "$KERNEL_IMAGE" ] && [ -x "$QEMU" ] &&
		[ -f "$KERNEL_CHROOT$KERNEL_HEADERS/Makefile" ] && [ -d "$KERNEL_BENCH_MODULES" ]
}

# debootstrap mounts the kernel's file systems inside the new root; a private
# mount namespace takes them away with it, whatever happens.
make_root() {
	local uri=$1
	[ -x "$root/usr/bin/apt-get" ] && return
	command -v debootstrap >/dev/null ||
		apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 debootstrap
	rm -rf "$root.tmp"
	log "making a trixie chroot in $root"
	unshare --mount --propagation private debootstrap --variant=minbase \
		--keyring=/usr/share/keyrings/debian-archive-keyring.gpg trixie "$root.tmp" "$uri" >&2
	mv "$root.tmp" "$root"
}

write_root_sources() {
	local uri=$1
	rm -f "$root/etc/apt/sources.list"
	cat >"$root/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $uri
Suites: trixie trixie-updates trixie-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
}

has_candidate() {
	apt_in_root -qq --print-uris download "$1" >/dev/null 2>&1
}

# The binary and configuration come from linux-binary-unsigned-* and
# linux-base-* in newer packagings, from linux-image-*-unsigned in older ones.
image_packages() {
	local abi=$1
	if has_candidate "linux-binary-unsigned-$abi-$flavour" && has_candidate "linux-base-$abi-$flavour" &&
		has_candidate "linux-modules-$abi-$flavour"; then
		echo "linux-binary-unsigned-$abi-$flavour linux-base-$abi-$flavour linux-modules-$abi-$flavour"
	elif has_candidate "linux-image-$abi-$flavour-unsigned"; then
		echo "linux-image-$abi-$flavour-unsigned"
	else
		return 1
	fi
}

# The kernel versions whose headers the index lists, newest first.
listed_versions() {
	in_kernel_root apt-cache search --names-only "^linux-headers-[0-9].*-$flavour\$" |
		awk '{ print $1 }' | sed -e 's/^linux-headers-//' -e "s/-$flavour\$//" | sort -rV
}

# The series (major.minor) the index lists, newest first, on one line.
listed_series() {
	listed_versions | sed -E 's/^([0-9]+\.[0-9]+).*/\1/' | uniq | tr '\n' ' ' | sed 's/ *$//'
}

# Prints "ABI PACKAGES..." for each complete kernel of the series, newest first;
# what it looked at goes to the file tried.
candidates() {
	local abi packages
	for abi in $(listed_versions); do
		case $abi in "$series".*) ;; *) continue ;; esac
		echo "$abi" >>"$cache/tried"
		if has_candidate "linux-headers-$abi-common" && has_candidate "linux-kbuild-$abi" &&
			packages=$(image_packages "$abi"); then
			echo "$abi $packages"
		else
			echo "  ($abi lacks the common headers, the Kbuild tools or an image)" >>"$cache/tried"
		fi
	done
}

# fetch ABI PACKAGES...: installs the headers in the chroot and unpacks the kernel.
fetch() {
	local abi=$1 release=$1-$flavour
	shift
	log "kernel $release"
	# An earlier run cut short may have left packages half set up.
	in_kernel_root dpkg --configure -a >&2 || return 1
	# The headers name their compiler (gcc-14-for-host) and bring the tools they need.
	apt_in_root install -y --no-install-recommends "linux-headers-$release" make dkms kmod >&2 || return 1
	rm -rf "$root/tmp/kernel-debs"
	mkdir -p "$root/tmp/kernel-debs"
	in_kernel_root sh -c 'cd /tmp/kernel-debs && apt-get download -q -o APT::Sandbox::User=root "$@"' \
		sh "$@" >&2 || return 1
	unpack_kernel "$cache" "$release" "$root"/tmp/kernel-debs/*.deb || return 1
	rm -rf "$root/tmp/kernel-debs"
}

mark_unavailable() {
	local what
	what="no $series $flavour kernel with headers, Kbuild tools and an image in trixie-backports"
	if [ -s "$cache/tried" ]; then
		what="$what (tried: $(tr '\n' ' ' <"$cache/tried" | sed 's/ *$//'))"
	else
		what="$what (its index lists linux-headers-*-$flavour of the series $(listed_series) alone;"
		what="$what name the one to test in scripts/lib/kernel/series.txt)"
	fi
	log "$what"
	{
		echo "KERNEL_SERIES=$series"
		echo "KERNEL_NOTE='${note//\'/}'"
		echo "KERNEL_UNAVAILABLE='${what//\'/}'"
	} >"$cache/kernel.env"
}

# A newer series than the table's newest is not taken silently: the set-up and the
# tests say its name, and someone adds it to the table by a commit.
newer_series_note() {
	local newest listed
	newest=$(kernel_newest_series)
	[ "$series" = "$newest" ] || return 0
	listed=$(listed_series | awk '{ print $1 }')
	[ -n "$listed" ] || return 0
	if [ "$listed" != "$newest" ] && [ "$(printf '%s\n' "$listed" "$newest" | sort -V | tail -n 1)" = "$listed" ]; then
		echo "trixie-backports offers the $listed series, newer than $newest, the newest in scripts/lib/kernel/series.txt; add it there to test it"
	fi
}

ensure_qemu
if cached_ok; then
	log "using cached kernel $KERNEL_RELEASE (series $series; the archive is asked again for an empty cache)"
	exit 0
fi
if ! uri=$(bookworm_archive_uri); then
	log "no apt source serves bookworm; cannot derive the trixie suites"
	exit 1
fi
make_root "$uri"
write_root_sources "$uri"
apt_in_root update >&2
note=$(newer_series_note)
if [ -n "$note" ]; then
	log "NOTE: $note"
fi
rm -f "$cache/tried"
mapfile -t complete < <(candidates)
release=
for candidate in "${complete[@]}"; do
	# shellcheck disable=SC2086
	if fetch $candidate; then
		release=${candidate%% *}-$flavour
		break
	fi
	# The index named it, but the archive would not hand it out.
	echo "  (${candidate%% *} is listed but could not be fetched)" >>"$cache/tried"
done
if [ -z "$release" ]; then
	mark_unavailable
	exit 0
fi
cat >"$cache/kernel.env.new" <<ENV
KERNEL_SERIES=$series
KERNEL_NOTE='${note//\'/}'
KERNEL_RELEASE=$release
KERNEL_IMAGE=$cache/vmlinuz-$release
KERNEL_CONFIG=$cache/config-$release
KERNEL_CHROOT=$root
KERNEL_HEADERS=/usr/src/linux-headers-$release
KERNEL_BENCH_MODULES=$cache/bench-modules-$release
QEMU=$(command -v qemu-system-x86_64)
ENV
mv "$cache/kernel.env.new" "$cache/kernel.env"
cat "$cache/kernel.env" >&2

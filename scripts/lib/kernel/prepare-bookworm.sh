#!/usr/bin/env bash
# Fetches what the kernel module tests boot for a series that bookworm-backports
# carries (6.12, the kernel of the node image): the newest point release whose
# image and Kbuild headers the archive both has, and an emulator from
# bookworm-backports. Everything is unpacked under CACHE and described in
# CACHE/kernel.env, so a second run only checks that the files are there. A
# set-up step of the tests (prepare.sh, for the rows of series.txt);
# prepare-trixie.sh does the same for the series trixie-backports carries.
#
# usage: prepare-bookworm.sh CACHE SERIES
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$(mkdir -p "${1:?kernel cache}" && cd "$1" && pwd)
series=${2:?kernel series, e.g. 6.12}
flavour=cloud-amd64
export DEBIAN_FRONTEND=noninteractive

# shellcheck source=scripts/lib/kernel/lib.sh
. "$top/scripts/lib/kernel/lib.sh"

# grep reads the whole output: an early exit would break the pipe under pipefail.
has_candidate() {
	apt-cache policy "$1" 2>/dev/null | grep -c 'Candidate: [0-9]' >/dev/null
}

choose_version() {
	local image abi
	for image in $(apt-cache search --names-only "^linux-image-${series//./\\.}\.[0-9]+.*-$flavour-unsigned\$" |
		awk '{ print $1 }' | sort -rV); do
		abi=${image#linux-image-}
		abi=${abi%-"$flavour"-unsigned}
		if has_candidate "$image" && has_candidate "linux-headers-$abi-$flavour" &&
			has_candidate "linux-headers-$abi-common" && has_candidate "linux-kbuild-${abi}"; then
			echo "$abi"
			return
		fi
	done
	log "no Linux $series $flavour image with matching headers in the apt sources (bookworm-backports):" \
		"the archive no longer carries the $series series; name the one to test in $kernel_series_file"
	exit 1
}

# Unpacks the headers and Kbuild tools into the cache and points the flavour's
# Makefile, which includes the common tree by absolute path, at the unpacked copy.
fetch_headers() {
	local abi=$1 root=$cache/root-$1 tmp
	tmp=$(mktemp -d "$cache/dl.XXXXXX")
	(cd "$tmp" && apt-get download -q "linux-headers-$abi-$flavour" \
		"linux-headers-$abi-common" "linux-kbuild-$abi")
	rm -rf "$root"
	mkdir -p "$root"
	for deb in "$tmp"/*.deb; do
		dpkg-deb -x "$deb" "$root"
	done
	rm -rf "$tmp"
	sed -i "s|^include /usr/src/|include $root/usr/src/|" "$root/usr/src/linux-headers-$abi-$flavour/Makefile"
	# The trees link to each other by absolute paths as well.
	find "$root/usr/src" "$root/usr/lib" -type l -lname '/usr/*' | while read -r link; do
		ln -sfn "$root$(readlink "$link")" "$link"
	done
}

# From the image package only the kernel binary, its configuration and the
# benchmark's baseline modules are taken.
fetch_image() {
	local abi=$1 tmp
	tmp=$(mktemp -d "$cache/dl.XXXXXX")
	(cd "$tmp" && apt-get download -q "linux-image-$abi-$flavour-unsigned")
	unpack_kernel "$cache" "$abi-$flavour" "$tmp"/*.deb
	rm -rf "$tmp"
}

cached_ok() {
	[ -f "$cache/kernel.env" ] || return 1
	# shellcheck disable=SC1091
	. "$cache/kernel.env"
	[ "${KERNEL_SERIES:-}" = "$series" ] && [ -f "$KERNEL_IMAGE" ] && [ -f "$KERNEL_HEADERS/Makefile" ] && [ -x "$QEMU" ] &&
		[ -d "${KERNEL_BENCH_MODULES:-/nonexistent}" ]
}

ensure_qemu
if cached_ok; then
	log "using cached kernel $KERNEL_RELEASE (series $series; the archive is asked again for an empty cache)"
	exit 0
fi
abi=$(choose_version)
log "kernel $abi-$flavour"
fetch_headers "$abi"
fetch_image "$abi"
cat >"$cache/kernel.env.new" <<ENV
KERNEL_SERIES=$series
KERNEL_RELEASE=$abi-$flavour
KERNEL_IMAGE=$cache/vmlinuz-$abi-$flavour
KERNEL_CONFIG=$cache/config-$abi-$flavour
KERNEL_HEADERS=$cache/root-$abi/usr/src/linux-headers-$abi-$flavour
KERNEL_BENCH_MODULES=$cache/bench-modules-$abi-$flavour
QEMU=$(command -v qemu-system-x86_64)
ENV
mv "$cache/kernel.env.new" "$cache/kernel.env"
cat "$cache/kernel.env" >&2

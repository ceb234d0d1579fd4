#!/usr/bin/env bash
# Fetches what the kernel module tests boot: a Linux 6.12 kernel image with its
# Kbuild headers (chosen as the newest version whose image and headers the archive
# both carries) and an emulator from bookworm-backports. Everything is unpacked
# under CACHE (default build/kernel) and described in CACHE/kernel.env, so a
# second run only checks that the files are there.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=$(mkdir -p "${1:-$top/build/kernel}" && cd "${1:-$top/build/kernel}" && pwd)
flavour=cloud-amd64
export DEBIAN_FRONTEND=noninteractive

log() { echo "prepare: $*" >&2; }

# Backports is not among the default sources; derive it from the entry that
# serves plain bookworm, so no archive host is written anywhere but here at run time.
add_backports_source() {
	local target=/etc/apt/sources.list.d/ondrela-bookworm-backports.sources
	if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
		return 1
	fi
	local uri keyring
	uri=$(awk '
		BEGIN { RS = ""; FS = "\n" }
		{
			u = ""; s = ""
			for (i = 1; i <= NF; i++) {
				if ($i ~ /^URIs:/) { u = $i; sub(/^URIs:[ \t]*/, "", u); split(u, a, /[ \t]+/); u = a[1] }
				if ($i ~ /^Suites:/) s = " " substr($i, 8) " "
			}
			if (u != "" && s ~ /[ \t]bookworm[ \t]/) { print u; exit }
		}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
	if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
		uri=$(awk '$1 == "deb" && $0 !~ /\[/ && $3 == "bookworm" { print $2; exit }
			$1 == "deb" && $0 ~ /\[/ { for (i = 2; i <= NF; i++) if ($i ~ /\]$/) break;
				if ($(i + 2) == "bookworm") { print $(i + 1); exit } }' /etc/apt/sources.list)
	fi
	if [ -z "$uri" ]; then
		log "no apt source serves bookworm; cannot add bookworm-backports"
		exit 1
	fi
	keyring=/usr/share/keyrings/debian-archive-keyring.gpg
	{
		echo "Types: deb"
		echo "URIs: $uri"
		echo "Suites: bookworm-backports"
		echo "Components: main"
		[ -f "$keyring" ] && echo "Signed-By: $keyring"
	} >"$target"
	log "added bookworm-backports from the bookworm source"
	return 0
}

qemu_major() {
	command -v qemu-system-x86_64 >/dev/null || { echo 0; return; }
	qemu-system-x86_64 --version | sed -n '1s/.*version \([0-9]*\).*/\1/p'
}

# The bookworm emulator hangs or crashes now and then under software emulation;
# the backports one does not.
ensure_qemu() {
	if [ "$(qemu_major)" -ge 8 ]; then
		return
	fi
	if add_backports_source || ! apt-cache policy qemu-system-x86 | grep -c bookworm-backports >/dev/null; then
		apt-get update -q
	fi
	apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-system-x86
	if [ "$(qemu_major)" -lt 8 ]; then
		log "qemu-system-x86_64 from bookworm-backports did not install"
		exit 1
	fi
}

# grep reads the whole output: an early exit would break the pipe under pipefail.
has_candidate() {
	apt-cache policy "$1" 2>/dev/null | grep -c 'Candidate: [0-9]' >/dev/null
}

choose_version() {
	local image abi
	for image in $(apt-cache search --names-only "^linux-image-6\.12\.[0-9]+.*-$flavour-unsigned\$" |
		awk '{ print $1 }' | sort -rV); do
		abi=${image#linux-image-}
		abi=${abi%-"$flavour"-unsigned}
		if has_candidate "$image" && has_candidate "linux-headers-$abi-$flavour" &&
			has_candidate "linux-headers-$abi-common" && has_candidate "linux-kbuild-${abi}"; then
			echo "$abi"
			return
		fi
	done
	log "no Linux 6.12 $flavour image with matching headers in the apt sources"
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

# From the image package only the kernel binary and its configuration are taken.
fetch_image() {
	local abi=$1 tmp
	tmp=$(mktemp -d "$cache/dl.XXXXXX")
	(cd "$tmp" && apt-get download -q "linux-image-$abi-$flavour-unsigned")
	dpkg-deb --fsys-tarfile "$tmp"/*.deb |
		tar -x -C "$tmp" --wildcards './boot/vmlinuz-*' './boot/config-*'
	mv "$tmp/boot/vmlinuz-$abi-$flavour" "$cache/vmlinuz-$abi-$flavour"
	mv "$tmp/boot/config-$abi-$flavour" "$cache/config-$abi-$flavour"
	rm -rf "$tmp"
}

cached_ok() {
	[ -f "$cache/kernel.env" ] || return 1
	# shellcheck disable=SC1091
	. "$cache/kernel.env"
	[ -f "$KERNEL_IMAGE" ] && [ -f "$KERNEL_HEADERS/Makefile" ] && [ -x "$QEMU" ]
}

ensure_qemu
if cached_ok; then
	log "using cached kernel $KERNEL_RELEASE"
	exit 0
fi
abi=$(choose_version)
log "kernel $abi-$flavour"
fetch_headers "$abi"
fetch_image "$abi"
cat >"$cache/kernel.env.new" <<ENV
KERNEL_RELEASE=$abi-$flavour
KERNEL_IMAGE=$cache/vmlinuz-$abi-$flavour
KERNEL_CONFIG=$cache/config-$abi-$flavour
KERNEL_HEADERS=$cache/root-$abi/usr/src/linux-headers-$abi-$flavour
QEMU=$(command -v qemu-system-x86_64)
ENV
mv "$cache/kernel.env.new" "$cache/kernel.env"
cat "$cache/kernel.env" >&2

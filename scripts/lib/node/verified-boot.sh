#!/usr/bin/env bash
# Builds the node's signed unified kernel image for the verified network boot: the
# kernel, the whole node image as its initramfs and the rack-wide kernel words in one
# EFI binary on systemd's EFI stub, signed with the rack's db key (rack-keys.sh). The
# Secure Boot firmware fetches it by its own HTTP boot and runs it only if that
# signature holds, so the network can hand a node nothing else: no boot script, no
# loader, no kernel word. The stub ignores any command line it is given under Secure
# Boot; the node's own words come from its SMBIOS OEM strings (node-vm.sh), which the
# rack's hypervisor or BMC sets, never the network. dummy and symwatch are signed
# with the same key, as the kernel locks down under Secure Boot and then loads only
# modules signed by a key it trusts (the firmware's db among them).
#
# usage: verified-boot.sh NODE_IMAGE KERNEL_CACHE OUT WORD...
# Writes OUT (rebuilt only when an input changed) and prints its path.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
node_image=$(realpath "$1") kernel_cache=$2 out=$(realpath "$3")
shift 3
readonly stub=/usr/lib/systemd/boot/efi/linuxx64.efi.stub
keys=${ONDRELA_BUILD_DIR:-$top/build}/rack-keys
log() { echo "verified boot: $*" >&2; }
# shellcheck disable=SC1091
. "$kernel_cache/kernel.env"

"$top/scripts/lib/node/rack-keys.sh" "$keys"
[ -f "$stub" ] || { log "no EFI stub $stub (systemd-boot-efi): run bash scripts/setup-tests.sh"; exit 1; }

inputs=$(
	{
		stat -c '%n %s %Y' "$node_image" "$KERNEL_IMAGE" "$stub" "$keys/db.crt" "$0"
		echo "$*"
	} | sha256sum | cut -d' ' -f1
)
if [ -f "$out" ] && [ "$(cat "$out.inputs" 2>/dev/null)" = "$inputs" ]; then
	echo "$out"
	exit 0
fi
work=$out.work
rm -rf "$work"
mkdir -p "$work"

# sign_modules: the image's dummy and symwatch signed with the rack's key, packed as a
# second archive the kernel unpacks over the first, so the image itself stays as built.
sign_modules() {
	local module modules=()
	(cd "$work" && mkdir -p tree && cd tree &&
		cpio -id --quiet "usr/lib/modules/$KERNEL_RELEASE/updates/dkms/*" usr/lib/os-release <"$node_image")
	# The stub names the system it boots after the image's own release file.
	mv "$work/tree/usr/lib/os-release" "$work/osrel"
	mapfile -t modules < <(cd "$work/tree" && find . -name '*.ko' | LC_ALL=C sort)
	[ ${#modules[@]} -gt 0 ] || { log "no modules of ours in $node_image"; return 1; }
	for module in "${modules[@]}"; do
		"$KERNEL_HEADERS/scripts/sign-file" sha256 "$keys/db.key" "$keys/db.crt" "$work/tree/$module"
	done
	(cd "$work/tree" && printf '%s\n' "${modules[@]}" | cpio -o -H newc --quiet) >"$work/signed-modules.cpio"
}

# section_end FILE: the address just past the file's last section, rounded up to 4 KiB.
# The firmware's HTTP boot loads an image only when its sections follow one another
# closely; each new section follows the last one, aligned as the firmware pages them.
section_end() {
	local index size address end=0
	while read -r index _ size address _; do
		[[ $index =~ ^[0-9]+$ ]] || continue
		end=$((0x$address + 0x$size > end ? 0x$address + 0x$size : end))
	done < <(objdump -h "$1")
	echo "$end"
}
align() { echo $((($1 + 4095) / 4096 * 4096)); }

build_image() {
	cp "$stub" "$work/stub.efi"
	objcopy --strip-all "$work/stub.efi"
	printf '%s' "$*" >"$work/cmdline"
	cat "$node_image" "$work/signed-modules.cpio" >"$work/initrd"
	local address section file args=()
	address=$(align "$(section_end "$work/stub.efi")")
	for section in osrel cmdline initrd linux; do
		file=$work/$section
		[ "$section" = linux ] && file=$KERNEL_IMAGE
		args+=(--add-section ".$section=$file" --change-section-vma ".$section=$(printf '0x%x' "$address")")
		address=$(align $((address + $(stat -c %s "$file"))))
	done
	objcopy "${args[@]}" "$work/stub.efi" "$work/unsigned.efi"
	sbsign --key "$keys/db.key" --cert "$keys/db.crt" --output "$work/signed.efi" "$work/unsigned.efi" 2>"$work/sbsign.log" ||
		{ cat "$work/sbsign.log" >&2; return 1; }
	sbverify --cert "$keys/db.crt" "$work/signed.efi" >/dev/null
}

log "building $out"
sign_modules
build_image "$@"
mv -f "$work/signed.efi" "$out"
echo "$inputs" >"$out.inputs"
rm -rf "$work"
echo "$out"

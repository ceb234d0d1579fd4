#!/usr/bin/env bash
# Makes the rack's own Secure Boot keys once and the firmware variables that enrol
# them. The rack owns its platform key (PK), its key exchange key (KEK) and the one
# signing key in the signature database (db): that db key signs the unified kernel
# image the nodes boot and the kernel modules they load, and nothing else is trusted
# (no vendor keys). The private keys never leave this directory (mode 0700, files
# 0600) and nothing here is committed: a rack that loses them makes new ones and
# re-enrols its nodes.
#
# usage: rack-keys.sh [DIR]   (default build/rack-keys)
# DIR gets PK, KEK and db (.key and .crt), owner.guid and uefi-vars.fd: the Secure
# Boot firmware's variable store with the three keys enrolled and Secure Boot on,
# which each node copies as its own flash. A second run only checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dir=${1:-${ONDRELA_BUILD_DIR:-$top/build}/rack-keys}
readonly template_vars=/usr/share/OVMF/OVMF_VARS_4M.fd
log() { echo "rack keys: $*" >&2; }

# make_key NAME: a self-signed RSA key and certificate, as the firmware's variables
# hold certificates and sbsign and the kernel's sign-file take PEM.
make_key() {
	[ -f "$dir/$1.key" ] && [ -f "$dir/$1.crt" ] && return 0
	log "making the rack's $1 key in $dir"
	openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
		-subj "/CN=Ondrela rack $1/" -keyout "$dir/$1.key" -out "$dir/$1.crt" 2>/dev/null
}

# The variable store is remade whenever a key is newer, so the firmware never holds
# keys other than the ones that sign.
make_vars() {
	local owner
	owner=$(cat "$dir/owner.guid")
	if [ -f "$dir/uefi-vars.fd" ] && [ "$dir/uefi-vars.fd" -nt "$dir/db.crt" ] &&
		[ "$dir/uefi-vars.fd" -nt "$dir/PK.crt" ] && [ "$dir/uefi-vars.fd" -nt "$dir/KEK.crt" ]; then
		return 0
	fi
	log "enrolling the rack's keys into $dir/uefi-vars.fd"
	virt-fw-vars --input "$template_vars" --output "$dir/uefi-vars.fd.new" \
		--set-pk "$owner" "$dir/PK.crt" --add-kek "$owner" "$dir/KEK.crt" --add-db "$owner" "$dir/db.crt" \
		--secure-boot >"$dir/virt-fw-vars.log" 2>&1 ||
		{ cat "$dir/virt-fw-vars.log" >&2; return 1; }
	mv -f "$dir/uefi-vars.fd.new" "$dir/uefi-vars.fd"
}

umask 077
mkdir -p "$dir"
chmod 0700 "$dir"
[ -s "$dir/owner.guid" ] || cat /proc/sys/kernel/random/uuid >"$dir/owner.guid"
for key in PK KEK db; do
	make_key "$key"
done
make_vars

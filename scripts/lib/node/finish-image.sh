#!/usr/bin/env bash
# The last layer of the example node's image, one per kind, on the base that
# build-image.sh packed: a small initramfs appended to the base's (the kernel unpacks
# the archives one after the other, a later file replacing an earlier one), so the two
# kinds share the long build and differ by a few kilobytes.
#   test  the system tests' root agent on the virtio console, and the maintenance
#         shell allowed to open on the locked root (a root-owned setting) so the tests
#         reach it without a password. Never given to an operator.
#   demo  root's password in /etc/shadow (SHA-512 crypt): the maintenance shell asks
#         for it. The password is the builder's, from the file named by
#         ONDRELA_ROOT_PASSWORD_FILE (its first line), or one made here once and kept
#         in NODE_CACHE/root-password (mode 0600); only the file's path is ever printed.
#
# usage: finish-image.sh NODE_CACHE test|demo   (run by build-image.sh, under its lock)
# Prints the path of the finished image. Rebuilt only when one of its inputs changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cache=$1 kind=$2
base=$cache/node-base.cpio
image=$cache/node-$kind.cpio
log() { echo "node image: $*" >&2; }

# demo_password_file: the file root's password is read from; made when it is ours and missing.
demo_password_file() {
	local file=${ONDRELA_ROOT_PASSWORD_FILE:-$cache/root-password}
	if [ -z "${ONDRELA_ROOT_PASSWORD_FILE:-}" ] && [ ! -s "$file" ]; then
		# Twenty letters and digits that read unambiguously on a serial console (no l, o,
		# 0 or 1): about 99 bits.
		(umask 077 && LC_ALL=C tr -dc 'a-km-np-z2-9' < <(head -c 1024 /dev/urandom) | cut -c1-20 >"$file.new")
		mv "$file.new" "$file"
		log "made a root password for the demo image in $file"
	fi
	[ -n "$(head -n 1 "$file" 2>/dev/null)" ] || { log "no root password in the first line of $file"; return 1; }
	echo "$file"
}

# What the layer is made of, so a change of any of it makes the image again. The
# password file counts by its identity and time, never by its content.
layer_inputs() {
	cat "$base.inputs"
	sha256sum "$0"
	case $kind in
	test) (cd "$top" && sha256sum tests/node/agent.sh tests/node/ondrela-test-agent.service) ;;
	demo) stat -L -c '%n %i %s %Y' "$password_file" ;;
	esac
}

# test_layer DIR: the agent, enabled as systemctl would, and the locked root's opt-in.
test_layer() {
	local dir=$1
	install -D -m 0755 "$top/tests/node/agent.sh" "$dir/usr/local/lib/ondrela-test/agent.sh"
	install -D -m 0644 "$top/tests/node/ondrela-test-agent.service" "$dir/etc/systemd/system/ondrela-test-agent.service"
	mkdir -p "$dir/etc/systemd/system/sysinit.target.wants"
	ln -s /etc/systemd/system/ondrela-test-agent.service "$dir/etc/systemd/system/sysinit.target.wants/"
	mkdir -p "$dir/etc/vorn"
	echo LOCKED_ROOT=open >"$dir/etc/vorn/ondrela-maintenance-shell.conf"
}

# demo_layer DIR: the base's /etc/shadow with root's password hashed in.
demo_layer() {
	local dir=$1 hash
	hash=$(head -n 1 "$password_file" | openssl passwd -6 -stdin)
	mkdir -p "$dir/etc"
	if ! cpio -i --quiet --to-stdout etc/shadow <"$base" |
		hash=$hash today=$(($(date +%s) / 86400)) awk -F: -v OFS=: '
			$1 == "root" { $2 = ENVIRON["hash"]; $3 = ENVIRON["today"]; found = 1 }
			{ print }
			END { exit !found }' >"$dir/etc/shadow"; then
		log "no root entry in the base's /etc/shadow"
		return 1
	fi
	chown root:shadow "$dir/etc/shadow"
	chmod 0640 "$dir/etc/shadow"
}

case $kind in
test) ;;
demo) password_file=$(demo_password_file) ;;
*) log "no image kind '$kind' (test or demo)"; exit 2 ;;
esac
inputs=$(layer_inputs | sha256sum | cut -d' ' -f1)
if [ -f "$image" ] && [ "$(cat "$image.inputs" 2>/dev/null)" = "$inputs" ]; then
	echo "$image"
	exit 0
fi
layer=$cache/layer-$kind
rm -rf "$layer"
mkdir -p "$layer"
"${kind}_layer" "$layer"
# Directories the base has already come along with the same owner and mode.
{
	cat "$base"
	(cd "$layer" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet)
} >"$image.new"
rm -rf "$layer"
# A node booting the old image keeps reading it: the new one takes its name.
mv "$image.new" "$image"
echo "$inputs" >"$image.inputs"
log "$kind image ready"
echo "$image"

# shellcheck shell=bash
# Shared by the kernel scripts (sourced, bash): the series table, where the Debian
# archive is, the emulator, and reading a prepared kernel's description
# (CACHE/kernel.env).

log() { echo "${0##*/}: $*" >&2; }

kernel_series_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/series.txt
# shellcheck source=scripts/lib/not-tested.sh
. "$(dirname "$kernel_series_file")/../not-tested.sh"
# shellcheck source=scripts/lib/backports-source.sh
. "$(dirname "$kernel_series_file")/../backports-source.sh"

# kernel_series_table: the rows of series.txt, "SERIES FOLDER PREFIX SUITE" each.
kernel_series_table() {
	sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$kernel_series_file"
}

# kernel_newest_series: the newest series the table names.
kernel_newest_series() {
	kernel_series_table | awk '{ print $1 }' | sort -V | tail -n 1
}

# The URI of the apt source that serves plain bookworm. Other suites of the same
# archive (bookworm-backports here, trixie for the chroot) are derived from it at
# run time, so no archive host is written into any file of ours.
bookworm_archive_uri() {
	"$(dirname "$kernel_series_file")/../debian-archive.sh"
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
	apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 \
		-t bookworm-backports qemu-system-x86
	if [ "$(qemu_major)" -lt 8 ]; then
		log "qemu-system-x86_64 from bookworm-backports did not install"
		exit 1
	fi
}

# Printed (and matched by the tests' skip rule) when the archive offers no kernel
# of the kind a cache was prepared for.
readonly kernel_skip_mark="SKIPPED: kernel unavailable:"

# skip_kernel_test WHAT WHY: ends the caller as skipped, in its output (the tests' skip
# rule) and in the run's list of what it did not test.
skip_kernel_test() {
	echo "$kernel_skip_mark $2"
	note_not_tested "$1" "$2"
	exit 0
}

# load_kernel_env CACHE: reads CACHE/kernel.env for a test or a build step. A
# cache that was never prepared fails with the command that prepares it; a cache
# whose kernel the archive does not offer ends the caller as skipped.
load_kernel_env() {
	local cache=$1
	if [ ! -f "$cache/kernel.env" ]; then
		echo "FAIL: no prepared kernel in $cache; run the test set-up first:" \
			"ONDRELA_BUILD_DIR=$(dirname "$cache") bash scripts/setup-tests.sh" \
			"(bash scripts/test.sh runs it before the tests)" >&2
		exit 1
	fi
	# shellcheck disable=SC1091
	. "$cache/kernel.env"
	if [ -n "${KERNEL_NOTE:-}" ]; then
		echo "note: $KERNEL_NOTE"
	fi
	if [ -n "${KERNEL_UNAVAILABLE:-}" ]; then
		# The modules build against the series' own headers and boot its own kernel;
		# both come from the archive alone, so there is nothing to test them on.
		skip_kernel_test "kernel series ${KERNEL_SERIES:-unknown}" \
			"no headers in the archive, and nothing in this tree can supply them: $KERNEL_UNAVAILABLE"
	fi
	# The table names the series; the archive chose the point release. Say which ran.
	echo "kernel ${KERNEL_RELEASE:-unknown} (series ${KERNEL_SERIES:-unknown})"
	if [ ! -f "$KERNEL_IMAGE" ]; then
		echo "FAIL: the kernel in $cache is incomplete ($KERNEL_IMAGE is missing);" \
			"run bash scripts/setup-tests.sh again" >&2
		exit 1
	fi
}

# in_kernel_root COMMAND...: runs the command where the kernel's headers and
# compiler are: inside the cache's chroot when it has one (with /proc mounted in
# a private mount namespace, gone when the command ends), else on the host.
in_kernel_root() {
	if [ -n "${KERNEL_CHROOT:-}" ]; then
		unshare --mount --propagation private sh -euc '
			root=$1
			shift
			mount -t proc proc "$root/proc"
			exec chroot "$root" "$@"' sh "$KERNEL_CHROOT" "$@"
	else
		"$@"
	fi
}

# The modules the benchmark's baseline needs besides ours: a classifier on a
# device's egress hook that drops every packet (clsact, matchall, drop action).
readonly bench_module_names="sch_ingress cls_matchall act_gact"

# unpack_kernel CACHE RELEASE DEB...: takes from the kernel packages only the
# kernel binary, its configuration and the benchmark's modules, in either layout
# (boot/ in older packages, usr/lib/modules/RELEASE/ in newer ones), into
# CACHE/vmlinuz-RELEASE, CACHE/config-RELEASE and CACHE/bench-modules-RELEASE/.
# The kernel's own dummy driver is never unpacked.
unpack_kernel() {
	local cache=$1 release=$2 deb files re members
	shift 2
	files=$(mktemp -d "$cache/unpack.XXXXXX")
	re=$(printf '%s' "$release" | sed 's/[.+]/\\&/g')
	for deb in "$@"; do
		members=$(dpkg-deb --fsys-tarfile "$deb" | tar -t |
			grep -E "^\./(boot/(vmlinuz|config)-$re|(usr/)?lib/modules/$re/(vmlinuz[^/]*|config|kernel/net/sched/($(echo "$bench_module_names" | tr ' ' '|'))\.ko(\.[a-z]+)?))\$" |
			grep -v '/drivers/net/dummy\.ko' || true)
		[ -n "$members" ] || continue
		# shellcheck disable=SC2086
		dpkg-deb --fsys-tarfile "$deb" |
			tar -x -C "$files" --exclude='*/drivers/net/dummy.ko*' $members
	done
	local image config
	image=$(find "$files" -path "*/boot/vmlinuz-$release" -o -path "*/modules/$release/vmlinuz*" | head -n 1)
	config=$(find "$files" -path "*/boot/config-$release" -o -path "*/modules/$release/config" | head -n 1)
	if [ -z "$image" ] || [ -z "$config" ]; then
		log "the packages of $release hold no kernel binary or configuration"
		rm -rf "$files"
		return 1
	fi
	mv "$image" "$cache/vmlinuz-$release"
	mv "$config" "$cache/config-$release"
	rm -rf "$cache/bench-modules-$release"
	mkdir -p "$cache/bench-modules-$release"
	find "$files" -path '*/kernel/net/sched/*.ko*' -exec mv {} "$cache/bench-modules-$release/" \;
	rm -rf "$files"
}

# shellcheck shell=bash
# Adds bookworm-backports to apt's sources, next to plain bookworm and from the same
# archive, so no archive host is written into any file of ours. Sourced, bash: by the
# package set-up (scripts/lib/deps/install.sh, whose lists name backports packages)
# and the kernel scripts (the emulator). Backports is not among the default sources.

# add_backports_source: succeeds only when it added the source (the caller then
# updates the index); fails when it was there already; ends the script when no
# source serves bookworm.
add_backports_source() {
	local target=/etc/apt/sources.list.d/ondrela-bookworm-backports.sources uri keyring
	if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
		return 1
	fi
	if ! uri=$("$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"); then
		echo "${0##*/}: no apt source serves bookworm; cannot add bookworm-backports" >&2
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
	echo "${0##*/}: added bookworm-backports from the bookworm source" >&2
	return 0
}

#!/usr/bin/env bash
# Prepares one test kernel for each row of series.txt, in BUILD_DIR/<build folder>,
# and ends with what each series got: the point release, or why it has none, and
# any newer series the archive offers. The series that trixie-backports carries
# share one chroot (BUILD_DIR/kernel-trixie). A step of scripts/setup-tests.sh;
# safe to run again (a prepared cache is only checked).
#
# usage: prepare.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(mkdir -p "${1:?build directory}" && cd "$1" && pwd)
here=$top/scripts/lib/kernel
# shellcheck source=scripts/lib/kernel/lib.sh
. "$here/lib.sh"

while read -r series folder _ suite; do
	case $suite in
	bookworm-backports) "$here/prepare-bookworm.sh" "$build/$folder" "$series" ;;
	trixie-backports) ONDRELA_TRIXIE_ROOT=$build/kernel-trixie "$here/prepare-trixie.sh" "$build/$folder" "$series" ;;
	*) log "series $series: no way to prepare a kernel from $suite"; exit 1 ;;
	esac
done < <(kernel_series_table)

while read -r series folder prefix _; do
	(
		# shellcheck disable=SC1090,SC1091
		. "$build/$folder/kernel.env"
		if [ -n "${KERNEL_UNAVAILABLE:-}" ]; then
			log "series $series ($prefix tests skip): $KERNEL_UNAVAILABLE"
		else
			log "series $series: $KERNEL_RELEASE in $build/$folder"
		fi
		if [ -n "${KERNEL_NOTE:-}" ]; then
			log "NOTE: $KERNEL_NOTE"
		fi
	)
done < <(kernel_series_table)

#!/usr/bin/env bash
# Set-up for the tests: installs the packages and prepares what the tests boot or install into
# (kernels, chroots, node image), all cached under the build directory. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/kernel/prepare.sh" "$build/kernel"
"$top/scripts/kernel/prepare-newer.sh" "$build/kernel-new"
# The series the modules are written for; its tests skip while the archive lists no headers for it.
ONDRELA_TRIXIE_ROOT=$build/kernel-new/chroot "$top/scripts/kernel/prepare-newer.sh" "$build/kernel-6.18" 6.18
"$top/scripts/package/prepare-chroot.sh" "$build/package-chroot"
"$top/scripts/screen/prepare-container.sh" "$build/container"
"$top/scripts/node/base-rootfs.sh" "$build/node" "$build/kernel"

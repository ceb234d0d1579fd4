#!/usr/bin/env bash
# Set-up for the tests: installs the packages and prepares what the tests boot or install into
# (kernels, chroots, node image), all cached under the build directory. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
"$top/scripts/lib/deps/install.sh"
# One test kernel per series of scripts/lib/kernel/series.txt, in build/kernel-<series>.
"$top/scripts/lib/kernel/prepare.sh" "$build"
"$top/scripts/lib/package/prepare-chroot.sh" "$build/package-chroot"
"$top/scripts/lib/container/prepare.sh" "$build/container"
"$top/scripts/lib/node/base-rootfs.sh" "$build/node" "$build/kernel-6.12"
# The rack's own Secure Boot keys for the verified network boot (build/rack-keys, 0600).
"$top/scripts/lib/node/rack-keys.sh" "$build/rack-keys"

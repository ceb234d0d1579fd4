#!/usr/bin/env bash
# Builds the Debian packages in a chroot that holds only build-essential and their
# Build-Depends, installs them into a copy of a minimal Debian 12 chroot and runs the
# programs there, as a distribution's builder and an image builder would. Both chroots
# come from the set-up step (scripts/setup-tests.sh, or scripts/lib/package/prepare-chroot.sh
# alone); this test only copies one and installs our packages, so it downloads nothing.
# Usage: chroot_test.sh BUILD_DIR [CHROOT_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
prepared=${2:-$build/package-chroot}
work=$build/package-test
root=$work/bookworm

if [ ! -f "$prepared/bookworm.ready" ] || [ ! -x "$prepared/bookworm-build/usr/bin/dpkg-buildpackage" ]; then
    echo "FAIL: no prepared chroots in $prepared; run the set-up first:" \
         "bash scripts/setup-tests.sh (or scripts/lib/package/prepare-chroot.sh $prepared)"
    exit 1
fi
if ! cmp -s "$top/debian/control" "$prepared/bookworm-build.control"; then
    echo "FAIL: debian/control changed since the build chroot was made; run the set-up again:" \
         "bash scripts/setup-tests.sh (or scripts/lib/package/prepare-chroot.sh $prepared)"
    exit 1
fi
mkdir -p "$work"
debs=$("$top/scripts/build-debs.sh" "$work/debs" "$prepared/bookworm-build")

# A fresh copy each run: the prepared chroot stays as the set-up made it.
rm -rf "$root"
cp -a "$prepared/bookworm" "$root"

in_chroot() {
    unshare --mount --propagation private sh -c '
        root=$1; shift
        mount -t proc proc "$root/proc"
        exec chroot "$root" "$@"' sh "$root" "$@"
}

rm -rf "$root/tmp/debs"
mkdir -p "$root/tmp/debs"
for deb in $debs; do
    # The module sources need a compiler and kernel headers; kernel_dkms_build covers them.
    case $deb in *-dbgsym_* | *-dkms_*) ;; *) cp "$deb" "$root/tmp/debs/" ;; esac
done
# The libraries the packages need are in the prepared chroot already (prepare-chroot.sh
# lists them); dpkg fetches nothing, so a dependency that is missing fails here.
in_chroot sh -c 'DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/debs/*.deb' \
    >"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; exit 1; }

fail=0
check() {  # check NAME EXPECTED_STATUS EXPECTED_TEXT COMMAND...
    local name=$1 want_status=$2 want_text=$3; shift 3
    local output status=0
    output=$(in_chroot "$@" 2>&1) || status=$?
    if [ "$status" -eq "$want_status" ] && grep -qF -- "$want_text" <<<"$output"; then
        echo "PASS $name"
    else
        echo "FAIL $name: status $status, output:"; echo "$output"; fail=1
    fi
}
check "console --once" 0 "Vorn Ondrela | IDLE | in stage" vorn-ondrela-console --once
check "sender usage" 1 "usage: ondrela-udp-send packet host port" ondrela-udp-send
check "maintenance shell installed" 0 "/usr/libexec/vorn/ondrela-maintenance-shell" \
    sh -c 'test -x /usr/libexec/vorn/ondrela-maintenance-shell && echo /usr/libexec/vorn/ondrela-maintenance-shell'
check "console unit installed" 0 "TTYPath=/dev/%I" cat /lib/systemd/system/vorn-ondrela-console@.service
check "manual pages installed" 0 "ondrela-udp-send.8.gz" sh -c 'ls /usr/share/man/man8/'
exit $fail

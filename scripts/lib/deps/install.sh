#!/usr/bin/env bash
# Installs the Debian packages of the build and the tests. Each area lists its own
# packages in scripts/lib/deps/<area>.txt (one per line, # comments), so the lists stay
# beside the work that needs them. With no arguments every list is installed; with
# area names only those (scripts/run-sample.sh installs just "run").
# Usage: install.sh [AREA...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export DEBIAN_FRONTEND=noninteractive
lists=()
if [ $# -eq 0 ]; then
    lists=("$here"/*.txt)
else
    for area in "$@"; do
        [ -f "$here/$area.txt" ] || { echo "deps: no list scripts/lib/deps/$area.txt" >&2; exit 2; }
        lists+=("$here/$area.txt")
    done
fi
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
# Some lists name a package of bookworm-backports ("name/bookworm-backports").
# shellcheck source=scripts/lib/backports-source.sh
. "$here/../backports-source.sh"
add_backports_source || true
apt-get -o DPkg::Lock::Timeout=900 update -q
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${packages[@]}"

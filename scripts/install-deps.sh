#!/usr/bin/env bash
# Installs every Debian package the build and the tests use. Each area lists its own
# packages in scripts/deps/<area>.txt (one per line, # comments), so the lists stay
# beside the work that needs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export DEBIAN_FRONTEND=noninteractive
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here"/deps/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"

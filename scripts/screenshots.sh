#!/usr/bin/env bash
# Regenerates the README's screenshots from the real console:
#   bash scripts/screenshots.sh [console|node|all] [OUTPUT_DIR]   # default all, docs/screenshots
# console: the full screen over the sample node in an 80x24 tmux terminal (status
#   normal, degraded and failed, help, diagnostics, journal); needs a build
#   (scripts/build.sh);
# node: the example node's serial console and tty1 once its boot reached READY, and a
#   rack of four booting at once;
#   needs what the node test needs (bash scripts/setup-tests.sh, as root).
# Each pane is captured with its colours, turned into HTML and photographed by
# headless Chromium. The tools for that are installed when missing (as root), so
# they are not among the test set-up's packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scenes=${1:-all}
case $scenes in
console | node | all) ;;
*) echo "usage: $0 [console|node|all] [OUTPUT_DIR]" >&2; exit 2 ;;
esac
output=${2:-$top/docs/screenshots}

missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v tmux >/dev/null || missing+=(tmux)
command -v python3 >/dev/null || missing+=(python3)
fc-list 2>/dev/null | grep -q "DejaVu Sans Mono" || missing+=(fonts-dejavu-core)
[ -x /usr/lib/systemd/systemd-journal-remote ] || [ -x /lib/systemd/systemd-journal-remote ] ||
	missing+=(systemd-journal-remote)
if [ ${#missing[@]} -gt 0 ]; then
	[ "$(id -u)" -eq 0 ] || { echo "screenshots: missing ${missing[*]}; install them or run as root" >&2; exit 1; }
	echo "installing ${missing[*]}"
	export DEBIAN_FRONTEND=noninteractive
	apt-get -o DPkg::Lock::Timeout=900 update -q
	apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

mkdir -p "$output"
case $scenes in console | all) "$top/scripts/lib/screenshots/console-scenes.sh" "$output" ;; esac
case $scenes in node | all) bash "$top/scripts/lib/screenshots/node-scenes.sh" "$output" ;; esac

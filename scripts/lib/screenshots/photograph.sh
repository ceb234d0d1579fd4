# shellcheck shell=bash
# Shared by the screenshot scenes (sourced): a tmux pane captured with its colours
# becomes a PNG, by way of an HTML page of the same character cells
# (pane_to_html.py) photographed by headless Chromium.

screenshots_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# photograph PANE PNG COLUMNS ROWS: PANE is a capture-pane -p -e -N file; the page,
# the browser's profile and its log go beside it.
photograph() {
	local pane=$1 png=$2 columns=$3 rows=$4 base size sandbox=()
	base=${pane%.pane}
	# Chromium refuses root without this; anyone else keeps its sandbox.
	[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
	size=$(python3 "$screenshots_lib/pane_to_html.py" "$pane" "$base.html" "$columns" "$rows")
	rm -rf "$base.chromium"
	mkdir "$base.chromium"
	if ! chromium --headless --disable-gpu --no-first-run --disable-background-networking \
		--disable-component-update --disable-sync --user-data-dir="$base.chromium" \
		"${sandbox[@]}" --hide-scrollbars --force-device-scale-factor=2 --window-size="$size" \
		--screenshot="$png" "file://$base.html" >"$base.chromium.log" 2>&1 || [ ! -s "$png" ]; then
		cat "$base.chromium.log" >&2
		echo "screenshots: chromium could not photograph $pane" >&2
		return 1
	fi
	rm -rf "$base.chromium"
	echo "wrote $png"
}

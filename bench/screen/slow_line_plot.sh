#!/usr/bin/env bash
# Draws the slow-line benchmark's table (the slow-line.tsv that slow_line_bench writes) as
# a PNG: seconds from F1 to the complete help page, and bytes per quiet minute, at each
# line speed; a second table (an earlier run, e.g. before a change) is drawn dashed beside.
#   bench/screen/slow_line_plot.sh [--docs] [--before=TSV] [TSV [PNG]]
#   (defaults build/slow-line/slow-line.tsv and build/slow-line/slow-line.png; --docs
#   writes docs/slow-line.png, the README's picture, instead)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}

before=
png=
docs=false
while [ $# -gt 0 ]; do
	case $1 in
	--docs) docs=true ;;
	--before=*) before=${1#--before=} ;;
	*) break ;;
	esac
	shift
done
tsv=${1:-$build/slow-line/slow-line.tsv}
if $docs; then
	png=${2:-$top/docs/slow-line.png}
else
	png=${2:-$(dirname "$tsv")/slow-line.png}
fi
[ -f "$tsv" ] || { echo "slow_line_plot: no $tsv (run scripts/benchmarks.sh slow-line first)" >&2; exit 1; }
[ -z "$before" ] || [ -f "$before" ] || { echo "slow_line_plot: no $before" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "slow_line_plot: gnuplot is needed (scripts/lib/deps/install.sh screen)" >&2; exit 1; }

# The plot commands of one table: F1's times beside their floor, or the quiet line's bytes;
# each figure keeps its colour in both tables, the earlier one dashed.
key_plots() {
	local file=$1 label=$2 dash=$3
	printf '"%s" using 1:2 skip 1 with linespoints lw 2 pt 7 lc 1 dt %s title "F1, quiet screen%s", ' "$file" "$dash" "$label"
	printf '"%s" using 1:3 skip 1 with linespoints lw 2 pt 5 lc 2 dt %s title "F1, 0.25 s after Ctrl-L%s", ' "$file" "$dash" "$label"
	printf '"%s" using 1:4 skip 1 with linespoints lw 2 pt 9 lc 3 dt %s title "F1, in the periodic repaint%s", ' "$file" "$dash" "$label"
	printf '"%s" using 1:5 skip 1 with linespoints lw 2 pt 11 lc 4 dt %s title "F1, progress moving every 2 s%s"' "$file" "$dash" "$label"
}

line_plots() {
	local file=$1 label=$2 dash=$3
	printf '"%s" using 1:7 skip 1 with linespoints lw 2 pt 7 lc 1 dt %s title "quiet screen%s"' "$file" "$dash" "$label"
}

keys=$(key_plots "$tsv" "" 1)
lines=$(line_plots "$tsv" "" 1)
if [ -n "$before" ]; then
	keys="$keys, $(key_plots "$before" ", before" 2)"
	lines="$lines, $(line_plots "$before" ", before" 2)"
fi
term=$(awk -F'\t' 'NR == 2 { print ($9 == "" ? "vt220" : $9) }' "$tsv")
speeds=$(awk -F'\t' 'NR > 1 { printf "%s\"%s\" %s", sep, $1, $1; sep = ", " }' "$tsv")

gnuplot <<EOF
set terminal pngcairo size 1200,700 font "DejaVu Sans,10"
set output "$png"
set datafile separator "\t"
set datafile missing "-"
set multiplot layout 1,2 title "The status console on a serial line, 80x24 (TERM=$term)"
set logscale x 2
set xrange [7000:160000]
set xtics ($speeds)
set xlabel "line speed (baud)"
set grid ytics
# Below the axes, so the key never covers a curve.
set key below left Left reverse maxcols 1
set title "F1 to the complete help page"
set ylabel "seconds"
set yrange [0:*]
plot $keys, "$tsv" using 1:6 skip 1 with lines lw 1 lc rgb "black" title "floor: the page's own bytes at the line's rate"
set title "Bytes per quiet minute (only the time in stage moves)"
set ylabel "bytes per minute"
set logscale y 10
set yrange [*:*]
plot $lines, "$tsv" using 1:(\$8 * 0.05) skip 1 with lines lw 1 lc rgb "black" title "5 % of the line"
unset multiplot
EOF
echo "wrote $png"

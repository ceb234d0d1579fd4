#!/usr/bin/env bash
# Draws the boot-storm benchmark's figures (the storm.tsv that bench/node/storm.sh
# writes) as a PNG: seconds from the common start to the first frame and to READY,
# median and worst, over the number of nodes booting at once.
#   bench/node/storm-plot.sh [STORM_TSV [PNG]]
#   (defaults build/node-bench/storm/storm.tsv and docs/boot-storm.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tsv=${1:-${ONDRELA_BUILD_DIR:-$top/build}/node-bench/storm/storm.tsv}
png=${2:-$top/docs/boot-storm.png}
[ -f "$tsv" ] || { echo "storm-plot: no $tsv (run bench/node/storm.sh first)" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "storm-plot: gnuplot is needed (scripts/install-deps.sh node)" >&2; exit 1; }
nodes=$(awk -F'\t' 'NR > 1 { printf "%s%s", sep, $1; sep = ", " }' "$tsv")
# Room on both sides of the logarithmic axis, so the first and last counts get their tics.
largest=$(awk -F'\t' 'NR > 1 && $1 > n { n = $1 } END { print n * 1.25 }' "$tsv")
gnuplot <<EOF
set terminal pngcairo size 900,540 font "DejaVu Sans,11"
set output "$png"
set datafile separator "\t"
set datafile missing "-"
set title "Boot storm: N nodes booting over the network at once (nodes: $nodes)"
set xlabel "nodes booting at once"
set ylabel "seconds from power-on"
set logscale x 2
set xrange [0.8:$largest]
set xtics ($(awk -F'\t' 'NR > 1 { printf "%s\"%s\" %s", sep, $1, $1; sep = ", " }' "$tsv"))
set key top left
set grid ytics
set yrange [0:*]
plot "$tsv" using 1:4 skip 1 with linespoints lw 2 pt 7 title "READY, median", \
     "$tsv" using 1:5 skip 1 with linespoints lw 1 pt 6 dt 2 title "READY, worst", \
     "$tsv" using 1:2 skip 1 with linespoints lw 2 pt 5 title "first frame, median", \
     "$tsv" using 1:3 skip 1 with linespoints lw 1 pt 4 dt 2 title "first frame, worst"
EOF
echo "wrote $png"

#!/usr/bin/env bash
# Draws the boot-storm benchmark's figures (the storm.tsv that bench/node/storm.sh
# writes) as a PNG over the number of nodes booting at once, each point the median of
# the rounds with a bar from the lowest to the highest round:
# - above, each node's timeline from the common start: the first frame (median and
#   slowest node) and READY, which adds the simulated stages' fixed pauses;
# - below, the boot server: each node's time from its DHCP request to its image
#   downloaded, and the server's CPU time per node.
#   bench/node/storm-plot.sh [--docs] [STORM_TSV]
# The picture goes beside the figures (BUILD/node-bench/storm/boot-storm.png); --docs
# replaces the one the README shows (docs/boot-storm.png), for a run meant to be kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
docs=0
if [ "${1:-}" = --docs ]; then
	docs=1
	shift
fi
tsv=${1:-${ONDRELA_BUILD_DIR:-$top/build}/node-bench/storm/storm.tsv}
[ -f "$tsv" ] || { echo "storm-plot: no $tsv (run bench/node/storm.sh first)" >&2; exit 1; }
png=$(dirname "$tsv")/boot-storm.png
[ "$docs" = 0 ] || png=$top/docs/boot-storm.png
command -v gnuplot >/dev/null ||
	{ echo "storm-plot: gnuplot is needed (bash scripts/lib/deps/install.sh node)" >&2; exit 1; }
rounds=$(awk -F'\t' 'NR == 2 { print $2 }' "$tsv")
# Room on both sides of the logarithmic axis, so the first and last counts get their tics.
largest=$(awk -F'\t' 'NR > 1 && $1 > n { n = $1 } END { print n * 1.25 }' "$tsv")
tics=$(awk -F'\t' 'NR > 1 { printf "%s\"%s\" %s", sep, $1, $1; sep = ", " }' "$tsv")
gnuplot <<EOF
set terminal pngcairo noenhanced size 900,900 font "DejaVu Sans,11"
set output "$png"
set datafile separator "\t"
set datafile missing "-"
set datafile columnheaders
set logscale x 2
set xrange [0.8:$largest]
set xtics ($tics)
set grid ytics
set yrange [0:*]
# Each panel's key below its plot, where it can cover no curve.
set key outside below horizontal
set multiplot layout 2,1 title "Boot storm: N nodes booting over the network at once ($rounds rounds each; bars: lowest to highest round)"
set title "Each node, from power-on"
set ylabel "seconds"
set xlabel "nodes booting at once"
plot "$tsv" using 1:"ready_median":"ready_median_low":"ready_median_high" with yerrorlines lw 2 pt 7 \
         title "READY, median (includes the stages' fixed pauses, about 25 s)", \
     "$tsv" using 1:"frame_median":"frame_median_low":"frame_median_high" with yerrorlines lw 2 pt 5 \
         title "first frame, median", \
     "$tsv" using 1:"frame_worst":"frame_worst_low":"frame_worst_high" with yerrorlines lw 1 pt 4 dt 2 \
         title "first frame, slowest node"
set title "The boot server"
set ylabel "seconds per node"
set y2label "CPU milliseconds per node"
set y2range [0:*]
set y2tics
set ytics nomirror
plot "$tsv" using 1:"download_median":"download_median_low":"download_median_high" with yerrorlines lw 2 pt 7 \
         title "DHCP request to image downloaded, median", \
     "$tsv" using 1:"download_worst":"download_worst_low":"download_worst_high" with yerrorlines lw 1 pt 6 dt 2 \
         title "the same, slowest node", \
     "$tsv" using 1:"server_cpu_ms_per_node":"server_cpu_ms_per_node_low":"server_cpu_ms_per_node_high" axes x1y2 \
         with yerrorlines lw 2 pt 5 title "CPU of dnsmasq and httpd (right axis)"
unset multiplot
EOF
echo "wrote $png"

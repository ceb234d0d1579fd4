#!/usr/bin/env bash
# Runs one area's benchmarks by hand (none of them is a test), each printing its
# figure beside its floor from the same run:
#   bash scripts/benchmarks.sh AREA [ARGS...]
# AREA      what                                              needs
# console   the console's figures beside their floors: --once, a build with -DONDRELA_BENCHMARKS=ON
#           idle screen and line mode, terminal bytes, journal
#           load, first frame (ARGS: --seconds=60 --rounds=1)
# status    one collection pass and its summary               the same
# slow-line the console on a line read at 9600, 19200 and      the same, and the screen list
#           115200 baud, beside the screens' least update and    (scripts/lib/deps/install.sh screen)
#           each page's own bytes at the line's rate (ARGS:
#           --seconds=90 --busy=20 --repaint-wait=90
#           --speeds=9600,19200,115200 --term=vt220 --quick;
#           --docs redraws docs/slow-line.png too); its table,
#           recordings and picture go to build/slow-line/
# screen    journal viewer load, terminal bytes (ARGS go to    the same
#           the terminal benchmark: --seconds=60 --updates=10)
# udp-send  one send beside socat's (ARGS: repetitions bytes)  the same, as root
# kernel    dummy0 packets per second in each test kernel      bash scripts/setup-tests.sh, as root
# node      boot to the first frame, the idle console          bash scripts/setup-tests.sh, as root
# storm     N nodes booting over the network at once, the     the same
#           boot server's own cost apart (ARGS: [--runs R]
#           counts, default 3 runs of 1 2 4 8: about 10
#           minutes); draws its picture beside its figures
#           (bench/node/storm-plot.sh --docs replaces the README's)
# The build is ./build or $ONDRELA_BUILD_DIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export ONDRELA_BUILD_DIR=${ONDRELA_BUILD_DIR:-$top/build}
build=$ONDRELA_BUILD_DIR
area=${1:-}

# --docs is the picture's: the committed one under docs/ changes only when asked to.
slow_line() {
	local out=$build/slow-line docs=false arguments=()
	for argument in "$@"; do
		case $argument in
		--docs) docs=true ;;
		--out=*) out=${argument#--out=} ;;
		*) arguments+=("$argument") ;;
		esac
	done
	mkdir -p "$out"
	local status=0
	"$build/bench/screen/slow_line_bench" --out="$out" "${arguments[@]}" || status=$?
	"$top/bench/screen/slow_line_plot.sh" "$out/slow-line.tsv"
	if $docs; then "$top/bench/screen/slow_line_plot.sh" --docs "$out/slow-line.tsv"; fi
	return "$status"
}

[ $# -eq 0 ] || shift
case $area in
console) exec "$build/bench/console/console_bench" "$@" ;;
status) exec "$build/bench/status/status_pass_bench" "$@" ;;
screen)
	"$build/bench/screen/journal_load_bench" --benchmark_min_time=1
	exec "$build/bench/screen/terminal_bytes_bench" "$@" ;;
slow-line) slow_line "$@" ;;
udp-send) exec "$build/bench/udp_send/udp_send_bench" "$@" ;;
kernel) exec "$top/bench/kernel/run.sh" "$@" ;;
node) exec "$top/bench/node/run.sh" "$@" ;;
storm)
	"$top/bench/node/storm.sh" "$@"
	exec "$top/bench/node/storm-plot.sh" ;;
*)
	sed -n '2,/^# The build/s/^# \{0,1\}//p' "$0" >&2
	exit 2 ;;
esac

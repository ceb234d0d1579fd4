#!/usr/bin/env bash
# The README's test command, and CI's (.ci/run). After the set-up (packages, the test
# kernel, the package chroots), four builds, each with warnings as errors:
#   build/           the default build type: every test (unit, e2e, slow);
#   build-release/   Release, where the optimiser finds what the default type misses:
#                    the unit and e2e tests (the kernel modules and packages are built
#                    by their own tools, the same in both, so their slow tests run once);
#   build-debug/     Debug, the console and the sender alone: what they load when the
#                    optimiser drops nothing (the C library alone);
#   build-sanitize/  address and undefined-behaviour checks: unit and e2e
#                    (scripts/lib/hardening/sanitized-tests.sh).
# A build that fails ends the run; failing tests do not stop the later tiers, and the run
# ends with a non-zero status naming them. What the run could not test (a test that skips,
# scripts/lib/not-tested.sh) is listed before the last line, which counts it; a skip
# leaves the status 0.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
release=${ONDRELA_RELEASE_BUILD_DIR:-$top/build-release}
debug=${ONDRELA_DEBUG_BUILD_DIR:-$top/build-debug}
ours=(-DBUILD_TESTING=ON -DONDRELA_BENCHMARKS=ON -DONDRELA_WERROR=ON)
# The unit and e2e tests mostly wait on terminals and child processes, so they run four
# to a core; the slow ones (emulated kernels, fuzzers) are busy and run one to a core.
quick_jobs=$(($(nproc) * 4))
slow_jobs=$(nproc)

step() { echo "== $* ($(date -u +%H:%M:%S))"; }
failed=()
# Every tier notes there what it skipped, and why; skipped holds the tests ctest skipped.
export ONDRELA_NOT_TESTED_FILE=$build/not-tested.txt
skipped=()
# Each tier must end everything it started: left_running names and ends what did not.
. "$top/scripts/lib/leftover-processes.sh"
left_running() { end_leftover_processes "$1" || failed+=("$1: processes left running"); }

run_ctest() {  # run_ctest BUILD_DIR JOBS [CTEST_ARGS...]
    local dir=$1 jobs=$2; shift 2
    # Every test carries a tier label, so that the quick selections miss none.
    local unlabelled
    unlabelled=$(cd "$dir" && ctest -N -LE '^(unit|e2e|slow)$' | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ -n "$unlabelled" ]; then
        echo "tests without a unit, e2e or slow label:" >&2
        echo "$unlabelled" >&2
        return 1
    fi
    local output status=0
    output=$(mktemp)
    (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 1800 "$@" </dev/null) |
        tee "$output" || status=$?
    # ctest's closing list: "  45 - kernel_6.18_modules_build (Skipped)".
    mapfile -t -O "${#skipped[@]}" skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
    rm -f "$output"
    return "$status"
}

# The things noted as not tested ("WHAT<TAB>WHY", each once); tests that ctest skipped
# without a note are one such thing of their own.
not_tested_lines() {
    if [ -s "$ONDRELA_NOT_TESTED_FILE" ]; then
        sort -u "$ONDRELA_NOT_TESTED_FILE"
    elif [ ${#skipped[@]} -gt 0 ]; then
        printf 'tests that ctest skipped\tthey noted no reason\n'
    fi
}

report_not_tested() {
    local lines
    lines=$(not_tested_lines)
    [ -n "$lines" ] || return 0
    step "not tested, skipped rather than failed"
    printf '%s\n' "$lines" | awk -F '\t' '{ print "   " $1 ": " $2 }'
    if [ ${#skipped[@]} -gt 0 ]; then
        echo "   the ${#skipped[@]} tests ctest skipped: ${skipped[*]}"
    fi
}

# "N not tested: WHAT, WHAT" for the last line, or nothing.
not_tested_summary() {
    local lines
    lines=$(not_tested_lines)
    [ -n "$lines" ] || return 0
    printf '%s\n' "$lines" |
        awk -F '\t' '{ what = what (NR > 1 ? ", " : "") $1 } END { printf "%d not tested: %s", NR, what }'
}

step "set-up"
ONDRELA_BUILD_DIR=$build "$top/scripts/setup-tests.sh"
rm -f "$ONDRELA_NOT_TESTED_FILE"

mark_run_processes
step "default build"
ONDRELA_BUILD_DIR=$build "$top/scripts/build.sh" "${ours[@]}"
step "default build: unit and e2e"
run_ctest "$build" "$quick_jobs" -L '^(unit|e2e)$' || failed+=("default build: unit and e2e")
left_running "default build: unit and e2e"
step "default build: slow"
run_ctest "$build" "$slow_jobs" -L '^slow$' || failed+=("default build: slow")
left_running "default build: slow"

step "Release build"
ONDRELA_BUILD_DIR=$release "$top/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release "${ours[@]}"
step "Release build: unit and e2e"
run_ctest "$release" "$quick_jobs" -L '^(unit|e2e)$' || failed+=("Release build: unit and e2e")
left_running "Release build: unit and e2e"

# Only the two programs and their checks: the tests' own programs would double the
# build for nothing they can show here.
step "Debug build: the console and the sender"
cmake -S "$top" -B "$debug" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DONDRELA_WERROR=ON
cmake --build "$debug" --parallel "$(nproc)" --target vorn-ondrela-console ondrela-udp-send
step "Debug build: what the programs load"
(cd "$debug" && ctest --output-on-failure --no-tests=error \
    -R '^(console_loads_only_the_c_library|udp_send_links_only_libc)$' </dev/null) ||
    failed+=("Debug build: what the programs load")
left_running "Debug build: what the programs load"

step "sanitized build: unit and e2e"
"$top/scripts/lib/hardening/sanitized-tests.sh" || failed+=("sanitized build: unit and e2e")
left_running "sanitized build: unit and e2e"

report_not_tested
if [ ${#failed[@]} -gt 0 ]; then
    step "failed:"
    printf '   %s\n' "${failed[@]}"
    exit 1
fi
summary=$(not_tested_summary)
step "all passed${summary:+, $summary}"

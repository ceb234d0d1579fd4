#!/usr/bin/env bash
# The README's test command, and CI's (.ci/run). After the set-up (packages, the test
# kernel, the package chroots), three builds, each with warnings as errors:
#   build/           the default build type: every test (unit, e2e, slow);
#   build-release/   Release, where the optimiser finds what the default type misses:
#                    the unit and e2e tests (the kernel modules and packages are built
#                    by their own tools, the same in both, so their slow tests run once);
#   build-sanitize/  address and undefined-behaviour checks: unit and e2e
#                    (scripts/lib/hardening/sanitized-tests.sh).
# A build that fails ends the run; failing tests do not stop the later tiers, and the run
# ends with a non-zero status naming them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDRELA_BUILD_DIR:-$top/build}
release=${ONDRELA_RELEASE_BUILD_DIR:-$top/build-release}
ours=(-DBUILD_TESTING=ON -DONDRELA_BENCHMARKS=ON -DONDRELA_WERROR=ON)
# The unit and e2e tests mostly wait on terminals and child processes, so they run four
# to a core; the slow ones (emulated kernels, fuzzers) are busy and run one to a core.
quick_jobs=$(($(nproc) * 4))
slow_jobs=$(nproc)

step() { echo "== $* ($(date -u +%H:%M:%S))"; }
failed=()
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
    (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 1800 "$@" </dev/null)
}

step "set-up"
ONDRELA_BUILD_DIR=$build "$top/scripts/setup-tests.sh"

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

step "sanitized build: unit and e2e"
"$top/scripts/lib/hardening/sanitized-tests.sh" || failed+=("sanitized build: unit and e2e")
left_running "sanitized build: unit and e2e"

if [ ${#failed[@]} -gt 0 ]; then
    step "failed:"
    printf '   %s\n' "${failed[@]}"
    exit 1
fi
step "all passed"

#!/usr/bin/env bash
# Builds a second tree (build-sanitize/) with address and undefined-behaviour checks and
# runs the unit and end-to-end tests there (labels unit and e2e). Any report fails the
# run, including a report from a console that a test started as a child process: every
# sanitized process writes its reports into one directory, which must be empty at the end.
# The kernel VM tests, the fuzzers (sanitized on their own), the package build (it makes
# its own plain tree) and the benchmarks are left out, and so is the sender's libc-only
# link check, which a sanitizer runtime defeats.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
build=${ONDRELA_SANITIZE_BUILD_DIR:-$top/build-sanitize}

cmake -S "$top" -B "$build" -DONDRELA_SANITIZE=ON -DBUILD_TESTING=ON -DONDRELA_BENCHMARKS=OFF \
      -DONDRELA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

# Some tests run the console as an unprivileged user, who must be able to write reports.
reports=$(mktemp -d /tmp/ondrela-sanitizer-reports-XXXXXX)
chmod 1777 "$reports"
trap 'rm -rf "$reports"' EXIT

export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:verify_asan_link_order=0:log_path=$reports/asan"
# The suppressions name the screen library's functions that leak, some of them only as
# callers of its unnamed internal ones, so every allocation keeps its stack as the slower
# unwinder finds it (the quick one stops inside the library). Ten frames reach those
# callers and keep the slower unwinding cheap: at the default thirty, windows draw slowly
# enough to change what the screen tests see.
export LSAN_OPTIONS="suppressions=$top/scripts/lib/hardening/lsan.supp:fast_unwind_on_malloc=0:malloc_context_size=10:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$reports/ubsan"

status=0
(cd "$build" && ctest --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 1800 \
     -L '^(unit|e2e)$' -E 'udp_send_links_only_libc|_bench_smoke$' </dev/null) || status=$?

if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports:" >&2
    for report in "$reports"/*; do
        echo "== $report" >&2
        cat "$report" >&2
    done
    status=1
fi
exit "$status"

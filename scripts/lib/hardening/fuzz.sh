#!/usr/bin/env bash
# libFuzzer targets of the status model, built with clang (the g++ build cannot make
# them) and run for a bounded time each.
#
#   fuzz.sh build OUT                 compile every tests/fuzz/fuzz_*.cc into OUT
#   fuzz.sh run OUT NAME SECONDS      run OUT/NAME over its seeds and kept regressions,
#                                     then fuzz for SECONDS
#
# A target names what it needs beyond the status model in lines of its own source:
#   // fuzz-sources: journal/journal_page.cc     (more of our sources, from the top)
#   // fuzz-libs: -lsystemd -lnewt                  (libraries to link)
# so a target for a new piece of the console is one more fuzz_*.cc file and its seeds.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
fuzz_dir=$top/tests/fuzz
clang=${ONDRELA_CLANGXX:-$(command -v clang++-14 || command -v clang++)}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
       -Wall -Wextra -I"$top/base" -I"$top/status" -I"$fuzz_dir")
# Warnings are errors as in the CMake build: run by hand, or from a build configured with
# ONDRELA_WERROR=ON (the CMake test passes the build's setting).
[ "${ONDRELA_WERROR:-ON}" = OFF ] || flags+=(-Werror)

build() {
    local out=$1
    mkdir -p "$out/objects"
    # The primitives and the status model once, instrumented for coverage; their tests and
    # test helpers stay out.
    local sources=()
    for source in "$top"/base/*.cc "$top"/status/*.cc; do
        case $source in *_test.cc) continue ;; esac
        sources+=("$source")
    done
    printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
        '"$0" "$@" -fsanitize=fuzzer-no-link -c "{}" -o "'"$out"'/objects/$(basename "{}" .cc).o"' "$clang" "${flags[@]}"
    for target in "$fuzz_dir"/fuzz_*.cc; do
        local name extra_sources extra_libs
        name=$(basename "$target" .cc)
        extra_sources=$(sed -n 's|^// fuzz-sources: *||p' "$target" | sed "s|\([^ ]*\)|$top/\1|g")
        extra_libs=$(sed -n 's|^// fuzz-libs: *||p' "$target")
        # shellcheck disable=SC2086
        "$clang" "${flags[@]}" -fsanitize=fuzzer "$target" $extra_sources "$out"/objects/*.o $extra_libs \
            -o "$out/$name" &
    done
    wait_all
}

wait_all() {
    local failed=0
    for job in $(jobs -p); do
        wait "$job" || failed=1
    done
    return "$failed"
}

run() {
    local out=$1 name=$2 seconds=$3
    local seeds=$fuzz_dir/corpus/$name regressions=$fuzz_dir/regressions/$name
    work=$(mktemp -d "/tmp/ondrela-$name-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/new" "$work/tmp"
    mkdir -p "$out/artifacts"
    local corpora=("$seeds")
    [ -d "$regressions" ] && corpora+=("$regressions")
    # New inputs go to a scratch corpus; the tree keeps only the seeds and the regressions.
    TMPDIR=$work/tmp "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$name-" "$work/new" "${corpora[@]}"
}

case ${1:-} in
    build) build "$2" ;;
    run) run "$2" "$3" "$4" ;;
    *) echo "usage: $0 build OUT | run OUT NAME SECONDS" >&2; exit 2 ;;
esac

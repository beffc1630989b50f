#!/bin/sh
# The long fuzzing run: builds the fuzz targets with clang-14, libFuzzer, AddressSanitizer and
# UBSan in build/fuzz (FUZZ_BUILD_DIR), runs each for SECONDS_PER_TARGET (default 60) from its
# seed corpus, and prints what each did. Inputs that add coverage go to <build>/corpus/<target>/
# (the seeds in fuzz/corpus/ are only read); failing inputs go to <build>/findings/. Exits
# non-zero when any target found something.
#   scripts/fuzz.sh [--build-only | --no-build] [SECONDS_PER_TARGET] [TARGET...]
# --build-only makes the build and runs nothing; --no-build runs what an earlier build made
# (the suite's short runs, side by side, do so after one build of their own).
set -eu
cd "$(dirname "$0")/.."

STEP=all
case "${1:-}" in
    --build-only) STEP=build; shift ;;
    --no-build) STEP=run; shift ;;
esac
SECONDS_PER_TARGET="${1:-60}"
[ $# -gt 0 ] && shift
ONLY="$*"
BUILD="${FUZZ_BUILD_DIR:-build/fuzz}"
JOBS="${JOBS:-$(nproc)}"

# All code gets coverage instrumentation and the sanitizers; only the targets link libFuzzer.
# -fno-sanitize=function: clang 14 cannot emit that check's prologue data for coroutines
# ("Cannot represent a difference across sections"), and the engine's tasks are coroutines.
SANITIZE="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
MANIFEST="$BUILD/fuzz/targets.txt"
if [ "$STEP" = run ]; then
    [ -f "$MANIFEST" ] || { echo "no fuzz build in $BUILD; run scripts/fuzz.sh --build-only first" >&2; exit 2; }
else
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODSHELF_SANITIZE=OFF -DMODSHELF_LIBFUZZER=ON \
        -DMODSHELF_TEST_ONLY='^$' \
        -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi

selected() {
    [ -z "$ONLY" ] && return 0
    for t in $ONLY; do [ "$t" = "$1" ] && return 0; done
    return 1
}
targets=""
while read -r name exe corpus dict; do
    selected "$name" && targets="$targets $exe"
done <"$MANIFEST"
[ -n "$targets" ] || { echo "no such target: $ONLY" >&2; exit 2; }
mkdir -p "$BUILD/findings" "$BUILD/logs"
if [ "$STEP" != run ]; then
    echo "building:$targets"
    # shellcheck disable=SC2086
    if ! cmake --build "$BUILD" -j "$JOBS" --target $targets >"$BUILD/logs/build.log" 2>&1; then
        grep -E "error|FAILED" "$BUILD/logs/build.log" | head -n 20
        echo "build failed; see $BUILD/logs/build.log" >&2
        exit 2
    fi
    [ "$STEP" = build ] && exit 0
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}"
status=0
summary=""
while read -r name exe corpus dict; do
    selected "$name" || continue
    work="$BUILD/corpus/$name"
    log="$BUILD/logs/$name.log"
    mkdir -p "$work"
    echo "== $name: $SECONDS_PER_TARGET s"
    result=ok
    "$BUILD/fuzz/$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -dict="$dict" -print_final_stats=1 -artifact_prefix="$BUILD/findings/$name-" \
        "$work" "$corpus" >"$log" 2>&1 || result=FINDING
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    kept=$(find "$work" -type f | wc -l)
    if [ "$result" != ok ]; then
        status=1
        grep -E "^(FINDING|==[0-9]+==ERROR|SUMMARY|.*runtime error)" "$log" | head -n 5 || true
        echo "   see $log"
    fi
    summary="$summary$(printf '%-18s %12s runs %8s/s %6s corpus  %s' "$name" "${runs:-?}" "${speed:-?}" "$kept" "$result")
"
done <"$MANIFEST"

echo
printf '%s' "$summary"
exit $status

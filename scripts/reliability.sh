#!/bin/sh
# The long reliability trials, on the sanitizer build (build/debug): the crash trial with 200
# runs (MODSHELF_CRASH_RUNS) killed at seeded random moments, the load trial scrolling a
# 2,000-entry category two screens at a time under 50 ms of picture latency, the fault matrix
# and the secrets scan, then the long fuzzing run (scripts/fuzz.sh, FUZZ_SECONDS per target).
# Prints each trial's figures and exits non-zero when any trial fails.
#   scripts/reliability.sh            # everything, 60 s of fuzzing per target
#   FUZZ_SECONDS=0 scripts/reliability.sh   # no fuzzing
#   MODSHELF_CRASH_RUNS=600 MODSHELF_CRASH_SEED=7 scripts/reliability.sh
set -u
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
# Another folder of the debug preset may be given, e.g. to leave build/debug to ./test.
BUILD="${MODSHELF_BUILD_DIR:-build/debug}"
LOGS="$BUILD/reliability"
export MODSHELF_CRASH_RUNS="${MODSHELF_CRASH_RUNS:-200}"
export MODSHELF_LOAD_STEP="${MODSHELF_LOAD_STEP:-2500}"
export MODSHELF_LOAD_DELAY_MS="${MODSHELF_LOAD_DELAY_MS:-50}"
# Tests own their environment; these settings reach them because they are named here.
export TEST_PASS_ENV="MODSHELF_CRASH_RUNS MODSHELF_CRASH_SEED MODSHELF_LOAD_ENTRIES MODSHELF_LOAD_STEP MODSHELF_LOAD_DELAY_MS"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"

cmake --preset debug -B "$BUILD" >/dev/null || exit 1
cmake --build "$BUILD" -j "$JOBS" --target reliability_test || exit 1
mkdir -p "$LOGS"
failed=0

# The trials' cases side by side: the crash trial's chains, the load trial, the matrix, the scan.
start=$(date +%s)
if ! ctest --test-dir "$BUILD" -j "$JOBS" --timeout 3600 --output-on-failure -V \
        -R '^(Chains/CrashTrialTest|LoadTrialTest|FaultMatrixTest|SecretsScanTest|DataFolderAuditTest|PictureTextureTest)\.' \
        >"$LOGS/trials.log" 2>&1; then
    failed=1
fi
echo "trials: $(($(date +%s) - start)) s (log: $LOGS/trials.log)"
grep -E '(crash|load) trial:' "$LOGS/trials.log" | sed 's/^[0-9]*: //'
grep -E '^[0-9]+/[0-9]+ Test' "$LOGS/trials.log" | sed 's/^/  /'

if [ "$FUZZ_SECONDS" -gt 0 ]; then
    scripts/fuzz.sh "$FUZZ_SECONDS" || failed=1
fi
[ "$failed" -eq 0 ] && echo "reliability: every trial passed" || echo "reliability: a trial FAILED" >&2
exit "$failed"

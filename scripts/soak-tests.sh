#!/bin/sh
# soak-tests.sh [N]: builds the debug preset as ./test does, then runs the whole suite N times in a
# row (default 10) at full parallelism, printing the failed tests of each run. Exits non-zero when
# any run failed; every run's log stays in build/debug/soak/.
set -eu
cd "$(dirname "$0")/.."
runs="${1:-10}"
jobs="${JOBS:-$(nproc)}"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
. ./scripts/test-env.sh
logs=build/debug/soak
mkdir -p "$logs"
failed=0
run=1
while [ "$run" -le "$runs" ]; do
    log="$logs/run-$run.log"
    if ctest --preset debug -j "$jobs" >"$log" 2>&1; then
        echo "run $run/$runs: passed ($(grep -o 'tests passed, 0 tests failed out of [0-9]*' "$log" | grep -o '[0-9]*$') tests)"
    else
        failed=$((failed + 1))
        echo "run $run/$runs: FAILED ($log)"
        sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || tail -n 20 "$log"
    fi
    run=$((run + 1))
done
echo "$failed of $runs runs failed"
[ "$failed" -eq 0 ]

#!/bin/sh
# The benchmarks: builds modshelf-bench in the release preset (never with the sanitizers) and
# runs it. Its last lines are one FIGURE line per ratio (docs/PERFORMANCE.md).
#   scripts/bench.sh [--quick] [Google Benchmark flags, e.g. --benchmark_repetitions=5]
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD="${BUILD:-build/release}"
JOBS="${JOBS:-$(nproc)}"
cmake --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target modshelf-bench modshelf-storage
exec "$BUILD/bench/modshelf-bench" "$@"

#!/usr/bin/env bash
# Builds the viewer and the baseline into build/bench and runs the start-up benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ZENTRO_BENCH_BUILD:-build/bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target zentrovia-viewer zv-bench-baseline
node bench/startup/run.mjs "$BUILD" "${1:-7}"

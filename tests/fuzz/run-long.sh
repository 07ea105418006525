#!/usr/bin/env bash
# One long run of one fuzz target, at the lowest CPU priority, for the figures
# in tests/fuzz/README.md. The corpus it grows stays under <build>/fuzz-long/.
# Usage: tests/fuzz/run-long.sh <target> [executions, default 10000000] [build dir, default build/asan] [libFuzzer options...]
# e.g.   tests/fuzz/run-long.sh ds_json 10000000 build/asan -detect_leaks=0
# Prints the target's closing figures (executions, coverage, wall time) and
# exits with libFuzzer's status (0: the runs were made and nothing was found).
set -uo pipefail
cd "$(dirname "$0")/../.."
TARGET=${1:?target name, e.g. ds_json}
RUNS=${2:-10000000}
BUILD=${3:-build/asan}
shift $(( $# < 3 ? $# : 3 ))
EXE=$BUILD/fuzz/fuzz_$TARGET
[ -x "$EXE" ] || { echo "no $EXE (build with -DZENTRO_FUZZ=ON)"; exit 2; }
OUT=$BUILD/fuzz-long
mkdir -p "$OUT/corpus-$TARGET" "$OUT/artifacts"
# A private copy: a rebuild of the tree during the run does not replace it.
cp "$EXE" "$OUT/fuzz_$TARGET"
args=(-runs="$RUNS" -timeout=120 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$OUT/artifacts/$TARGET-")
[ -f "tests/fuzz/dict/$TARGET.dict" ] && args+=(-dict="tests/fuzz/dict/$TARGET.dict")
start=$(date +%s)
ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_release_to_os_interval_ms=-1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
  nice -n 19 "$OUT/fuzz_$TARGET" "${args[@]}" "$@" "$OUT/corpus-$TARGET" "tests/fuzz/corpus/$TARGET" >"$OUT/$TARGET.log" 2>&1
rc=$?
echo "$TARGET: exit $rc, $(( $(date +%s) - start )) s, $(grep -oE 'number_of_executed_units: [0-9]+' "$OUT/$TARGET.log" | tail -1), $(grep -oE 'cov: [0-9]+' "$OUT/$TARGET.log" | tail -1) (log: $OUT/$TARGET.log)"
exit $rc

#!/usr/bin/env bash
# Runs every fuzz target for a short, bounded time against its committed seed
# corpus (new inputs go to a scratch folder; the committed corpus is not touched).
# Usage: tests/fuzz/run-short.sh [seconds per target, default 20] [build dir, default build/asan]
# Ends with "fuzz: N passed, N failed"; a crash, leak, sanitizer report or
# timeout fails its target and leaves the input under <build>/fuzz-artifacts/.
set -uo pipefail
cd "$(dirname "$0")/../.."
SECONDS_EACH=${1:-20}
BUILD=${2:-build/asan}
BIN=$BUILD/fuzz
ARTIFACTS=$BUILD/fuzz-artifacts
mkdir -p "$ARTIFACTS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

shopt -s nullglob
targets=("$BIN"/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $BIN (build with -DZENTRO_FUZZ=ON)"; echo "fuzz: 0 passed, 1 failed"; exit 1
fi
passed=0; failed=0
for exe in "${targets[@]}"; do
  name=${exe##*/fuzz_}
  corpus=tests/fuzz/corpus/$name
  scratch=$(mktemp -d)
  args=(-max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$ARTIFACTS/$name-")
  [ -f "tests/fuzz/dict/$name.dict" ] && args+=(-dict="tests/fuzz/dict/$name.dict")
  log=$ARTIFACTS/$name.log
  if "$exe" "${args[@]}" "$scratch" "$corpus" >"$log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
    echo "fuzz_$name: ok, ${runs:-?} runs, $cov"
    passed=$((passed + 1))
  else
    echo "fuzz_$name: FAILED"; grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20
    failed=$((failed + 1))
  fi
  rm -rf "$scratch"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]

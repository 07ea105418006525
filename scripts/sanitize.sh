#!/usr/bin/env bash
# The C++ suites under sanitizers, then the short fuzz runs:
#  1. AddressSanitizer + UndefinedBehaviorSanitizer (clang, build/asan, with the
#     fuzz targets): every host and demo-service suite, then tests/fuzz/run-short.sh;
#  2. ThreadSanitizer (build/tsan): the suites that run threads (network thread,
#     updater workers, the demo service and its black-box clients, the provider gateway).
# Runs inside a private D-Bus session with an unlocked gnome-keyring (as scripts/test.sh).
# Any sanitizer report fails the run, also one from a child process (the demo
# service started by the black-box tests): reports go to files that are checked.
# Usage: scripts/sanitize.sh [fuzz seconds per target, default 10]
# Ends with "sanitize: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${1:-10}
export NO_COLOR=1
bash scripts/bootstrap.sh >/dev/null || { echo "bootstrap failed"; exit 1; }

source scripts/test-session.sh

JOBS=${ZENTRO_JOBS:-$(nproc)}
mkdir -p build
passed=0; failed=0
stage() { # $1 = label, $2 = start time
  echo "$1: $(( $(date +%s) - $2 )) s"
}
ok() { passed=$((passed + 1)); echo "$1: ok"; }
bad() { failed=$((failed + 1)); echo "$1: FAILED"; }

configure_and_build() { # $1 = dir, $2 = label, then cmake options; builds the targets in $TARGETS (all when empty)
  local dir=$1 label=$2; shift 2
  local t0; t0=$(date +%s)
  # -O1 with line tables: stack traces name file and line, and the build is much
  # quicker than with full debug information.
  if ! CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DZENTRO_WERROR=ON "$@" \
      >"build/$label-configure.log" 2>&1; then
    tail -40 "build/$label-configure.log"; return 1
  fi
  local targets=()
  for t in ${TARGETS:-}; do targets+=(--target "$t"); done
  if ! cmake --build "$dir" -j"$JOBS" "${targets[@]}" >"build/$label-build.log" 2>&1; then
    grep -E "error|Error" "build/$label-build.log" | head -40; return 1
  fi
  stage "$label build" "$t0"
}

# Runs ctest with the sanitizers writing to files; any file means a report.
run_suites() { # $1 = dir, $2 = label, then ctest arguments
  local dir=$1 label=$2; shift 2
  local logs=$PWD/$dir/sanitizer-logs t0; t0=$(date +%s)
  rm -rf "$logs"; mkdir -p "$logs"
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$logs/asan" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan" \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$logs/tsan" \
    ctest --test-dir "$dir" --output-on-failure -j2 --timeout 300 "$@" >"build/$label-ctest.log" 2>&1
  local rc=$?
  grep -E "tests passed|Failed|\*\*\*" "build/$label-ctest.log" | tail -15
  local reports=("$logs"/*)
  if [ -e "${reports[0]}" ]; then
    echo "$label: sanitizer reports:"; for f in "${reports[@]}"; do echo "--- $f"; head -60 "$f"; done
    rc=1
  fi
  stage "$label tests" "$t0"
  return $rc
}

# --- 1. ASan + UBSan, and the fuzz targets ------------------------------------
if TARGETS="" configure_and_build build/asan asan -DZENTRO_SANITIZE=address,undefined -DZENTRO_FUZZ=ON; then
  if run_suites build/asan asan; then ok "asan+ubsan suites"; else bad "asan+ubsan suites"; fi
  t0=$(date +%s)
  if bash tests/fuzz/run-short.sh "$FUZZ_SECONDS" build/asan; then ok "short fuzz runs"; else bad "short fuzz runs"; fi
  stage "short fuzz runs" "$t0"
else
  bad "asan+ubsan build"
fi

# --- 2. TSan: the suites with threads -----------------------------------------
TSAN_TESTS="host_relay_test host_page_link_test host_avatar_test host_updater_service_test ds_unit_tests ds_blackbox_tests ds_upstream_tests"
if TARGETS="$TSAN_TESTS zentrovia-demo-service" configure_and_build build/tsan tsan -DZENTRO_SANITIZE=thread; then
  # Test names are Suite.Case; the executables decide which ones belong here.
  regex=$(for t in $TSAN_TESTS; do
    "build/tsan/$( [[ $t == ds_* ]] && echo demo-service || echo host/tests )/$t" --gtest_list_tests 2>/dev/null |
      grep -vE '^ ' | sed 's/\.$//'
  done | sort -u | paste -sd'|')
  if [ -n "$regex" ] && run_suites build/tsan tsan -R "^($regex)\."; then ok "tsan suites"; else bad "tsan suites"; fi
else
  bad "tsan build"
fi

echo "sanitize: $passed passed, $failed failed"
[ "$failed" = 0 ]

#!/usr/bin/env bash
# Runs every test: C++ suites (ctest, inside a D-Bus session with an unlocked
# gnome-keyring), the document's unit tests (vitest) and the end-to-end
# scenarios in the real window under Xvfb. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export NO_COLOR=1
bash scripts/bootstrap.sh || { echo "bootstrap failed"; exit 1; }
source scripts/node-env.sh

# Everything below runs inside a private D-Bus session with an unlocked gnome-keyring.
source scripts/test-session.sh

BUILD=${ZENTRO_TEST_BUILD:-build/test}
mkdir -p build
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_AUTOMATION=ON -DZENTRO_WERROR=ON >build/cmake-configure.log 2>&1 \
  || { cat build/cmake-configure.log; echo "0 passed, 1 failed"; exit 1; }
if ! cmake --build "$BUILD" -j"$(nproc)" >build/cmake-build.log 2>&1; then
  tail -80 build/cmake-build.log; echo "0 passed, 1 failed"; exit 1
fi
# The newer release the update scenarios install: same settings and key, its own build dir.
if [ -f tests/e2e/update-package.sh ]; then
  ZENTRO_JOBS=$(nproc) bash tests/e2e/update-package.sh "$BUILD" >/dev/null ||
    echo "update package: build failed (the update scenarios report it)"
fi

passed=0; failed=0; status=0
add_counts() { # $1 = log file, $2 = label
  local line
  line=$(grep -E "^$2: [0-9]+ passed, [0-9]+ failed" "$1" | tail -1)
  if [ -z "$line" ]; then echo "$2: no summary"; failed=$((failed + 1)); return; fi
  local p f
  p=$(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$line"); f=$(sed -E 's/.*passed, ([0-9]+) failed.*/\1/' <<<"$line")
  passed=$((passed + p)); failed=$((failed + f))
}

# --- C++ ---------------------------------------------------------------------
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300 2>&1 | tee build/ctest.log
[ "${PIPESTATUS[0]}" = 0 ] || status=1
ct=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" build/ctest.log | tail -1)
if [ -n "$ct" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$ct"); f=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$ct")
  passed=$((passed + total - f)); failed=$((failed + f))
  echo "ctest: $((total - f)) passed, $f failed"
else
  echo "ctest: no summary"; failed=$((failed + 1)); status=1
fi

# --- document ----------------------------------------------------------------
# Type check and lint count as one check each.
for check in typecheck lint; do
  if npm run --silent "$check" >build/$check.log 2>&1; then
    passed=$((passed + 1)); echo "$check: clean"
  else
    failed=$((failed + 1)); status=1; echo "$check: FAILED"; tail -40 build/$check.log
  fi
done
npx vitest run 2>&1 | tee build/vitest.log
[ "${PIPESTATUS[0]}" = 0 ] || status=1
add_counts build/vitest.log vitest

# --- end to end --------------------------------------------------------------
if [ -f tests/e2e/run.mjs ]; then
  ZENTRO_BUILD="$ROOT/$BUILD" node tests/e2e/run.mjs 2>&1 | tee build/e2e.log
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  add_counts build/e2e.log e2e
fi

[ "$failed" = 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status

#!/usr/bin/env bash
# Installs what is missing, builds the viewer and the demo service into build/dev,
# starts the demo service in the background and then the viewer against it.
#   scripts/run.sh               the embedded document
#   scripts/run.sh --dev         the document from the Vite dev server (port 1421, live reload)
#   scripts/run.sh --build-only  build what the run starts (not the tests), then exit
#   scripts/run.sh --source api-football --key-file FILE [--leagues 39,140] [--budget N]
#                                real matches from API-Football instead of the simulation (the
#                                key is read from FILE; it never goes on a command line)
set -euo pipefail
cd "$(dirname "$0")/.."
dev=OFF build_only=0
source_kind=sim key_file="" leagues="" budget=""
usage="--dev, --build-only, --source sim|api-football, --key-file FILE, --leagues LIST, --budget N"
while [ $# -gt 0 ]; do
  case "$1" in
    --dev) dev=ON ;;
    --build-only) build_only=1 ;;
    --source|--key-file|--leagues|--budget)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --source) source_kind=$2 ;;
        --key-file) key_file=$2 ;;
        --leagues) leagues=$2 ;;
        --budget) budget=$2 ;;
      esac
      shift ;;
    *) echo "run.sh: unknown argument $1 ($usage)" >&2; exit 2 ;;
  esac
  shift
done
upstream=()
case "$source_kind" in
  sim) ;;
  api-football)
    if [ -n "$key_file" ]; then
      [ -r "$key_file" ] || { echo "run.sh: cannot read the key file $key_file" >&2; exit 2; }
      upstream+=(--upstream-key-file "$key_file")
    elif [ -z "${ZENTRO_UPSTREAM_KEY:-}" ]; then
      echo "run.sh: --source api-football needs --key-file FILE (or ZENTRO_UPSTREAM_KEY in the environment)" >&2
      exit 2
    fi
    upstream=(--source api-football "${upstream[@]}")
    [ -n "$leagues" ] && upstream+=(--upstream-leagues "$leagues")
    [ -n "$budget" ] && upstream+=(--upstream-budget "$budget")
    ;;
  *) echo "run.sh: --source is sim or api-football" >&2; exit 2 ;;
esac
bash scripts/bootstrap.sh
source scripts/node-env.sh
BUILD=${ZENTRO_DEV_BUILD:-build/dev}
[ "$dev" = ON ] && BUILD=${ZENTRO_DEV_BUILD:-build/devserver}
targets=(zentrovia-viewer)
[ -f demo-service/CMakeLists.txt ] && targets+=(zentrovia-demo-service)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_DEV_SERVER=$dev >/dev/null
cmake --build "$BUILD" --target "${targets[@]}" -j"${ZENTRO_JOBS:-2}"
echo "run: the viewer is $BUILD/zentrovia-viewer (start it again with that path; the demo service must run for it to show data)"
if [ "$build_only" = 1 ]; then
  echo "run: built ${targets[*]} in $BUILD (no test binaries)"
  exit 0
fi

demo_pid=""
vite_pid=""
cleanup() {
  for p in $demo_pid $vite_pid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

demo_bin=""
for c in "$BUILD/zentrovia-demo-service" "$BUILD/demo-service/zentrovia-demo-service"; do
  [ -x "$c" ] && demo_bin=$c && break
done
if [ -n "$demo_bin" ]; then
  port=${ZENTRO_DEMO_PORT:-8787}
  mkdir -p "$BUILD/demo-data"
  "$demo_bin" --port "$port" --seed 7 --db "$BUILD/demo-data/demo.sqlite" "${upstream[@]}" &
  demo_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  export ZENTRO_API_BASE=${ZENTRO_API_BASE:-http://127.0.0.1:$port/api/prognova}
  echo "run: the demo service ($demo_bin) answers on http://127.0.0.1:$port, its data in $BUILD/demo-data; it stops with the viewer"
  [ "$source_kind" = api-football ] && echo "run: its matches come from API-Football (设置 shows the source, the requests left today and any problem)"
fi

if [ "$dev" = ON ]; then
  node_modules/.bin/vite --port 1421 --strictPort &  # one process, so the cleanup ends it
  vite_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/1421) 2>/dev/null && break
    sleep 0.1
  done
fi

echo "run: starting the viewer against ${ZENTRO_API_BASE:-its built-in API server}; close its window to stop"
"$BUILD/zentrovia-viewer"

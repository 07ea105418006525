#!/usr/bin/env bash
# Relay latency benchmark in a private D-Bus session with an unlocked keyring
# (so the credential commands are timed too). Usage: bench/relay/run.sh [build dir] [count]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/test}")
COUNT=${2:-400}
cmake --build "$BUILD" --target relay_bench zentrovia-viewer -j2 >/dev/null 2>&1
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
mkdir -p "$HOME_DIR/data" "$HOME_DIR/run"; chmod 700 "$HOME_DIR/run"
XDG_DATA_HOME="$HOME_DIR/data" XDG_RUNTIME_DIR="$HOME_DIR/run" ZENTRO_BUILD="$BUILD" \
  dbus-run-session -- bash -c 'echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null
    node bench/relay/run.mjs "$0"' "$COUNT" 2>&1 | grep -v "^dbus-daemon\|SpiRegistry"

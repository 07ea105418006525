# Sourced by the test scripts: re-runs the calling script ($0 with its arguments)
# inside a private D-Bus session with an unlocked gnome-keyring, so the credential
# store is real and nothing of the user's is touched. Inside, it does nothing.
if [ -z "${ZENTRO_IN_TEST_SESSION:-}" ]; then
  TEST_HOME=$(mktemp -d)
  mkdir -p "$TEST_HOME/data" "$TEST_HOME/run"; chmod 700 "$TEST_HOME/run"
  export XDG_DATA_HOME="$TEST_HOME/data" XDG_RUNTIME_DIR="$TEST_HOME/run" ZENTRO_IN_TEST_SESSION=1
  dbus-run-session -- bash -c 'echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null
    exec bash "$0" "$@"' "$0" "$@"
  rc=$?
  rm -rf "$TEST_HOME"
  exit $rc
fi

#!/usr/bin/env bash
# Feed benchmark: how many concurrent feed clients and delivered messages per second the demo
# service sustains on this machine, with the delivery delay percentiles and the service's CPU
# time per delivered message. The clients subscribe to a match in play; the benchmark client
# shares the machine with the service. Loopback only; each step is bounded (at most ~40 s).
# Usage: bench/feed/run.sh [build-dir]        CLIENTS="100 2000" selects the steps;
# SERVICE_ARGS="--feed-round-ms 40" adds options to the service's command line;
# INTERVAL_US=4500 offers the steps' messages faster than 200/s (one per 5000 µs).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/bench}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zentrovia-demo-service zentrovia-feed-bench -j2 >/dev/null
SVC="$BUILD/demo-service/zentrovia-demo-service"
CLI="$BUILD/bench/zentrovia-feed-bench"
ulimit -n 20000 2>/dev/null || true

INTERVAL=${INTERVAL_US:-5000}
LOG=$(mktemp)
# shellcheck disable=SC2086  # SERVICE_ARGS is a list of options
"$SVC" --port 0 --test-controls --rate-limit 0 --matches 40 ${SERVICE_ARGS:-} >"$LOG" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -f "$LOG"' EXIT
for _ in $(seq 50); do grep -q "listening" "$LOG" && break; sleep 0.1; done
PORT=$(grep -o 'http://127.0.0.1:[0-9]*' "$LOG" | head -1 | sed 's/.*://')
TOKEN=$(curl -s -X POST "http://127.0.0.1:$PORT/api/prognova/auth/login" -H 'Content-Type: application/json' \
  -d '{"account":"demo","password":"demo12345"}' | sed 's/.*"accessToken":"\([^"]*\)".*/\1/')
MATCH=$(curl -s "http://127.0.0.1:$PORT/api/prognova/matches?status=IN_PLAY&pageSize=1" -H "Authorization: Bearer $TOKEN" |
  grep -o '"id":"[^"]*"' | head -1 | sed 's/"id":"\(.*\)"/\1/' || true)

echo "# $(nproc) cores, $(date -u +%FT%TZ)${SERVICE_ARGS:+, service $SERVICE_ARGS}, load$(uptime | sed 's/.*load average//'), messages at $(awk "BEGIN { printf \"%g/s for %g s\", 1e6 / $INTERVAL, $INTERVAL / 1000 }") to every client${MATCH:+ on in-play match $MATCH}"
echo "clients connected  expected delivered   deliv/s   p50 ms   p99 ms   max ms dropped cpu µs/deliv"
for N in ${CLIENTS:-100 500 1000 2000 4000}; do
  "$CLI" "$PORT" "$TOKEN" "$N" 1000 "$INTERVAL" "$PID" "$MATCH"
done
echo "# 20000 messages at 20000/s (one per 50 µs) to 100 clients"
"$CLI" "$PORT" "$TOKEN" 100 20000 50 "$PID"
# Password hashing must not hold up the feed: the same step with and without 50 logins sent at
# once while it runs, side by side; the last column of the summary is p99 with / p99 without.
N=${LOGIN_CLIENTS:-200}
echo "# $N clients, without and with 50 concurrent logins during the 5 s"
QUIET=$("$CLI" "$PORT" "$TOKEN" "$N" 1000 5000 "$PID" "$MATCH")
BUSY=$("$CLI" "$PORT" "$TOKEN" "$N" 1000 5000 "$PID" "$MATCH" 50)
echo "$QUIET"
echo "$BUSY"
echo "$QUIET $BUSY" | awk '{ printf "# p99 ratio with logins / without: %.2f\n", ($17 > 0 ? $17 / $7 : 0) }'

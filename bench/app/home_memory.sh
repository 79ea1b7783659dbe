#!/usr/bin/env bash
# Resident memory of the window while connected with the home screen shown.
# The demo panel (with its v2ray servers) on a free loopback port, a store
# prepared by the command-line client (signed in, the panel's vmess server
# chosen, proxy mode, automatic connection on), then the real window under
# Xvfb connects by itself; traffic flows through its SOCKS port the whole
# time. Prints one sample every INTERVAL seconds, then first, last, largest.
#
#   bench/app/home_memory.sh [SECONDS=600] [INTERVAL=10] [BUILD_DIR=build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TOTAL="${1:-600}"
INTERVAL="${2:-10}"
BIN="${3:-build/release}/bin"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

WORK="$(mktemp -d)"
PIDS=()
PANEL_PID=""
finish() {
  for p in "${PIDS[@]}" $PANEL_PID; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT

. scripts/lib/demo-store.sh
demo_store "$BIN" "$WORK"
"${CLI[@]}" settings set IS_AUTO_CONNECT true >/dev/null

QT_LOGGING_RULES="orvel.app.debug=true" "$BIN/orvelvpn" --store "$WORK/store.json" \
  --deployment "$WORK/deployment.json" >"$WORK/window.log" 2>&1 &
WINDOW=$!
PIDS+=($WINDOW)
SOCKS=""
for _ in $(seq 150); do
  SOCKS=$(sed -n 's/.*Starting xray-core on port \([0-9]*\)\.\.\..*/\1/p' "$WORK/window.log" | head -1)
  [ -n "$SOCKS" ] && grep -q 'xray-core started' "$WORK/window.log" && break
  kill -0 "$WINDOW" 2>/dev/null || break
  sleep 0.2
done
[ -n "$SOCKS" ] || { cat "$WORK/window.log"; echo "home_memory: the window did not connect" >&2; exit 1; }
echo "window pid $WINDOW connected, SOCKS5 127.0.0.1:$SOCKS; sampling every ${INTERVAL}s for ${SECONDS_TOTAL}s"

( while :; do curl -s --max-time 5 -x "socks5h://127.0.0.1:$SOCKS" "http://127.0.0.1:$PORT/api/v3/ip" >/dev/null || true; sleep 0.2; done ) &
PIDS+=($!)

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$WINDOW/status"; }
FIRST="" LAST="" MAX=0 ELAPSED=0
while [ "$ELAPSED" -le "$SECONDS_TOTAL" ]; do
  kill -0 "$WINDOW" 2>/dev/null || { cat "$WORK/window.log"; echo "home_memory: the window ended" >&2; exit 1; }
  KB=$(rss)
  [ -z "$FIRST" ] && FIRST=$KB
  LAST=$KB
  [ "$KB" -gt "$MAX" ] && MAX=$KB
  awk -v t="$ELAPSED" -v kb="$KB" 'BEGIN { printf "%5ds  %7.1f MB\n", t, kb / 1024 }'
  sleep "$INTERVAL"
  ELAPSED=$((ELAPSED + INTERVAL))
done
awk -v f="$FIRST" -v l="$LAST" -v m="$MAX" \
  'BEGIN { printf "first %.1f MB, last %.1f MB, largest %.1f MB\n", f / 1024, l / 1024, m / 1024 }'

#!/usr/bin/env bash
# Resident memory of the window while connected with the home screen shown.
# The demo panel (with its v2ray servers) on a free loopback port, a store
# prepared by the command-line client (signed in, the panel's vmess server
# chosen, proxy mode, automatic connection on), then the real window under
# Xvfb connects by itself; traffic flows through its SOCKS port the whole
# time (with IDLE=1 none does: the connection sits idle; with BULK=N, N
# downloads of a 64 MiB file from a loopback HTTP server run through it
# side by side, over and over, beside the small requests). Prints one sample
# every INTERVAL seconds, then first, last, largest and the change over the
# second half. With GCTRACE=1 the core's collector reports each cycle
# (GODEBUG=gctrace=1) and the largest heap after a cycle and the largest
# heap goal are printed too.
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

GODEBUG_TRACE=()
[ "${GCTRACE:-0}" = 1 ] && GODEBUG_TRACE=(GODEBUG=gctrace=1)
env "${GODEBUG_TRACE[@]}" QT_LOGGING_RULES="orvel.app.debug=true;orvel.core.debug=true" \
  "$BIN/orvelvpn" --store "$WORK/store.json" \
  --deployment "$WORK/deployment.json" >"$WORK/window.log" 2>&1 &
WINDOW=$!
PIDS+=($WINDOW)
SOCKS=""
for _ in $(seq 150); do
  SOCKS=$(sed -n 's/.*Starting xray-core on port \([0-9]*\)\.\.\..*/\1/p' "$WORK/window.log" 2>/dev/null | head -1 || true)
  [ -n "$SOCKS" ] && grep -q 'xray-core started' "$WORK/window.log" && break
  kill -0 "$WINDOW" 2>/dev/null || break
  sleep 0.2
done
[ -n "$SOCKS" ] || { cat "$WORK/window.log"; echo "home_memory: the window did not connect" >&2; exit 1; }
READY=$(sed -n 's/.*the core is ready after \([0-9]*\) ms.*/\1/p' "$WORK/window.log" | head -1)
if [ "${IDLE:-0}" = 1 ]; then
  MODE="idle, no traffic"
else
  MODE="traffic flowing"
fi
if [ "${IDLE:-0}" != 1 ]; then
  ( while :; do curl -s --max-time 5 -x "socks5h://127.0.0.1:$SOCKS" "http://127.0.0.1:$PORT/api/v3/ip" >/dev/null || true; sleep 0.2; done ) &
  PIDS+=($!)
fi
if [ "${BULK:-0}" -gt 0 ]; then
  mkdir "$WORK/files"
  head -c $((64 << 20)) /dev/urandom >"$WORK/files/big"
  python3 -u -m http.server --bind 127.0.0.1 --directory "$WORK/files" 0 >"$WORK/files.log" 2>&1 &
  PIDS+=($!)
  FILES_PORT=""
  for _ in $(seq 50); do
    FILES_PORT=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$WORK/files.log" 2>/dev/null | head -1 || true)
    [ -n "$FILES_PORT" ] && break
    sleep 0.2
  done
  [ -n "$FILES_PORT" ] || { cat "$WORK/files.log"; echo "home_memory: no file server" >&2; exit 1; }
  for _ in $(seq "$BULK"); do
    ( while :; do curl -s --max-time 60 -x "socks5h://127.0.0.1:$SOCKS" -o /dev/null "http://127.0.0.1:$FILES_PORT/big" || true; done ) &
    PIDS+=($!)
  done
  MODE="$MODE, $BULK bulk downloads"
fi
echo "window pid $WINDOW connected (core loaded in ${READY:-?} ms), SOCKS5 127.0.0.1:$SOCKS, $MODE; sampling every ${INTERVAL}s for ${SECONDS_TOTAL}s"

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$WINDOW/status"; }
FIRST="" LAST="" MAX=0 ELAPSED=0 HALF=""
while [ "$ELAPSED" -le "$SECONDS_TOTAL" ]; do
  kill -0 "$WINDOW" 2>/dev/null || { cat "$WORK/window.log"; echo "home_memory: the window ended" >&2; exit 1; }
  KB=$(rss)
  [ -z "$FIRST" ] && FIRST=$KB
  [ -z "$HALF" ] && [ "$((2 * ELAPSED))" -ge "$SECONDS_TOTAL" ] && HALF=$KB
  LAST=$KB
  [ "$KB" -gt "$MAX" ] && MAX=$KB
  awk -v t="$ELAPSED" -v kb="$KB" 'BEGIN { printf "%5ds  %7.1f MB\n", t, kb / 1024 }'
  sleep "$INTERVAL"
  ELAPSED=$((ELAPSED + INTERVAL))
done
[ -n "$HALF" ] || HALF=$FIRST  # a run shorter than two samples
awk -v f="$FIRST" -v l="$LAST" -v m="$MAX" -v h="$HALF" \
  'BEGIN { printf "first %.1f MB, last %.1f MB, largest %.1f MB, second half %+.1f MB\n",
           f / 1024, l / 1024, m / 1024, (l - h) / 1024 }'
if [ "${GCTRACE:-0}" = 1 ]; then
  # gc N @T s P%: ... A->B->C MB, D MB goal, ...: C is the heap left live.
  awk '/^gc [0-9]+ @/ { for (i = 1; i <= NF; i++) {
         if ($i ~ /^[0-9]+->[0-9]+->[0-9]+$/) { split($i, h, "->"); if (h[3] + 0 > live) live = h[3] + 0 }
         if ($(i + 1) == "MB" && $(i + 2) ~ /^goal/ && $i + 0 > goal) goal = $i + 0 }
       n++ }
       END { printf "Go collector: %d cycles, largest live heap %d MB, largest goal %d MB\n", n, live, goal }' \
    "$WORK/window.log"
fi

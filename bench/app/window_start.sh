#!/usr/bin/env bash
# Cold start of the window to its first frame and its resident memory once
# the screen has settled, side by side: the login screen (a fresh store, not
# signed in) and the home screen signed in to a private demo panel (not
# connected). Each run starts the window once on each screen; each line says
# whether the proxy core (libcore.so) was in the process. Then the medians,
# and, unless IDLE_SECONDS=0, the window connected with no traffic for
# IDLE_SECONDS (default 600) through home_memory.sh's idle mode: its samples
# and first, last, largest.
# With WEBVIEW=1 the home-screen window also opens the in-app web view once on
# the panel's page (12 s after the start, for 8 s), closes it, and prints the
# memory 3 s later (as root Qt WebEngine needs QTWEBENGINE_DISABLE_SANDBOX=1).
#
#   bench/app/window_start.sh [RUNS=5] [BUILD_DIR=build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS="${1:-5}"
BUILD="${2:-build/release}"
BIN="$BUILD/bin"
IDLE_SECONDS="${IDLE_SECONDS:-600}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

WORK="$(mktemp -d)"
PANEL_PID=""
WINDOW=""
finish() {
  [ -n "$WINDOW" ] && kill "$WINDOW" 2>/dev/null || true
  [ -n "$PANEL_PID" ] && kill "$PANEL_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT

. scripts/lib/demo-store.sh
demo_store "$BIN" "$WORK"

mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
core_in() { grep -q '/libcore\.so' "/proc/$1/maps" && echo "core loaded" || echo "core not loaded"; }

# start_window STORE LOG [PROBE]: starts the window, waits for its first
# frame; sets WINDOW and MS.
start_window() {
  QT_LOGGING_RULES="orvel.app.debug=true" ORVEL_WEBVIEW_PROBE="${3:-}" \
    "$BIN/orvelvpn" --store "$1" --deployment "$WORK/deployment.json" >"$2" 2>&1 &
  WINDOW=$!
  MS=""
  for _ in $(seq 300); do
    # The log may not exist yet: the shell that starts the window opens it.
    MS=$(sed -n 's/.*first frame \([0-9]*\) ms after main.*/\1/p' "$2" 2>/dev/null | head -1 || true)
    [ -n "$MS" ] && break
    kill -0 "$WINDOW" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$MS" ] || { cat "$2"; echo "window_start: no first frame" >&2; exit 1; }
}

stop_window() {
  kill "$WINDOW"; wait "$WINDOW" 2>/dev/null || true
  WINDOW=""
}

LOGIN_FRAMES=() LOGIN_MEMS=() FRAMES=() MEMS=() WEBS=()
for run in $(seq "$RUNS"); do
  # The login screen: a store of its own, never signed in.
  rm -f "$WORK/login-store.json"
  start_window "$WORK/login-store.json" "$WORK/login-$run.log"
  sleep 8
  LKB=$(rss "$WINDOW")
  LCORE=$(core_in "$WINDOW")
  stop_window
  LOGIN_FRAMES+=("$MS") LOGIN_MEMS+=("$LKB")
  LINE="run $run: login screen $(mb "$LKB") MB (first frame $MS ms, $LCORE)"

  # The home screen, signed in; its start (sync, public IP) is over after 8 s.
  LOG="$WORK/window-$run.log"
  PROBE=""
  [ "${WEBVIEW:-0}" = 1 ] && PROBE="http://127.0.0.1:$PORT/"
  start_window "$WORK/store.json" "$LOG" "$PROBE"
  sleep 8
  KB=$(rss "$WINDOW")
  LINE="$LINE, home screen $(mb "$KB") MB (first frame $MS ms, $(core_in "$WINDOW"))"
  if [ "${WEBVIEW:-0}" = 1 ]; then
    for _ in $(seq 300); do grep -q 'web view probe done' "$LOG" && break; sleep 0.1; done
    grep -q 'web view probe done' "$LOG" || { cat "$LOG"; echo "window_start: the web view probe did not finish" >&2; exit 1; }
    WKB=$(rss "$WINDOW")
    WEBS+=("$WKB")
    LINE="$LINE, after the web view opened and closed $(mb "$WKB") MB"
  fi
  echo "$LINE"
  FRAMES+=("$MS") MEMS+=("$KB")
  stop_window
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
LOGIN=$(median "${LOGIN_MEMS[@]}")
HOME_KB=$(median "${MEMS[@]}")
printf 'median: login screen %s MB, home screen %s MB (%+.1f MB); first frame %s ms and %s ms' \
  "$(mb "$LOGIN")" "$(mb "$HOME_KB")" "$(awk -v a="$HOME_KB" -v b="$LOGIN" 'BEGIN { print (a - b) / 1024 }')" \
  "$(median "${LOGIN_FRAMES[@]}")" "$(median "${FRAMES[@]}")"
if ((${#WEBS[@]})); then
  printf ', after the web view %s MB' "$(mb "$(median "${WEBS[@]}")")"
fi
echo

if [ "$IDLE_SECONDS" -gt 0 ]; then
  kill "$PANEL_PID" 2>/dev/null || true
  wait "$PANEL_PID" 2>/dev/null || true
  PANEL_PID=""
  echo "connected, no traffic, ${IDLE_SECONDS}s:"
  IDLE=1 bash bench/app/home_memory.sh "$IDLE_SECONDS" 30 "$BUILD"
fi

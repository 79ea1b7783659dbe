#!/usr/bin/env bash
# Cold start of the window to its first frame and its resident memory once the
# home screen has settled, signed in to a private demo panel (not connected).
# Runs the window RUNS times and prints each run, then the median. With
# WEBVIEW=1 it also opens the in-app web view once on the panel's page (12 s
# after the start, for 8 s), closes it, and prints the memory 3 s later (as
# root Qt WebEngine needs QTWEBENGINE_DISABLE_SANDBOX=1).
#
#   bench/app/window_start.sh [RUNS=5] [BUILD_DIR=build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS="${1:-5}"
BIN="${2:-build/release}/bin"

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

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
FRAMES=() MEMS=() WEBS=()
for run in $(seq "$RUNS"); do
  LOG="$WORK/window-$run.log"
  PROBE=""
  [ "${WEBVIEW:-0}" = 1 ] && PROBE="http://127.0.0.1:$PORT/"
  QT_LOGGING_RULES="orvel.app.debug=true" ORVEL_WEBVIEW_PROBE="$PROBE" \
    "$BIN/orvelvpn" --store "$WORK/store.json" --deployment "$WORK/deployment.json" >"$LOG" 2>&1 &
  WINDOW=$!
  MS=""
  for _ in $(seq 300); do
    MS=$(sed -n 's/.*first frame \([0-9]*\) ms after main.*/\1/p' "$LOG" | head -1)
    [ -n "$MS" ] && break
    kill -0 "$WINDOW" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$MS" ] || { cat "$LOG"; echo "window_start: no first frame" >&2; exit 1; }
  # The home screen's start (core loaded, sync, public IP) is over by then.
  sleep 8
  KB=$(rss "$WINDOW")
  LINE="run $run: first frame $MS ms, home screen $(awk -v kb="$KB" 'BEGIN { printf "%.1f", kb / 1024 }') MB"
  if [ "${WEBVIEW:-0}" = 1 ]; then
    for _ in $(seq 300); do grep -q 'web view probe done' "$LOG" && break; sleep 0.1; done
    grep -q 'web view probe done' "$LOG" || { cat "$LOG"; echo "window_start: the web view probe did not finish" >&2; exit 1; }
    WKB=$(rss "$WINDOW")
    WEBS+=("$WKB")
    LINE="$LINE, after the web view opened and closed $(awk -v kb="$WKB" 'BEGIN { printf "%.1f", kb / 1024 }') MB"
  fi
  echo "$LINE"
  FRAMES+=("$MS") MEMS+=("$KB")
  kill "$WINDOW"; wait "$WINDOW" 2>/dev/null || true
  WINDOW=""
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
printf 'median: first frame %s ms, home screen %.1f MB' "$(median "${FRAMES[@]}")" \
  "$(awk -v kb="$(median "${MEMS[@]}")" 'BEGIN { print kb / 1024 }')"
if ((${#WEBS[@]})); then
  printf ', after the web view %.1f MB' "$(awk -v kb="$(median "${WEBS[@]}")" 'BEGIN { print kb / 1024 }')"
fi
echo

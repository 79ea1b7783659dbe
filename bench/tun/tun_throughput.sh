#!/usr/bin/env bash
# One TCP download through VeerTun against the same download through the
# core's SOCKS5 inbound directly, in network namespaces of its own (root):
#   tun_throughput.sh VEERTUN XRAY [MEGABYTES] [RUNS]
# Prints the speed of each run, the best of each path and their ratio,
# VeerTun's resident memory while it carries the download and the time from
# its start to READY.
set -u

VEERTUN=$(readlink -f "${1:?VeerTun path}")
XRAY=$(readlink -f "${2:?Xray path}")
MB=${3:-200}
RUNS=${4:-3}
TOPO_DIR=$(cd "$(dirname "$0")/../../tests/tun" && pwd)
[ "$(id -u)" = 0 ] || { echo "needs root"; exit 77; }

. "$TOPO_DIR/netns_topology.sh"
finish() {
  exec 7>&- 2>/dev/null
  if [ -n "$VT_PID" ] && kill -0 "$VT_PID" 2>/dev/null; then
    kill "$VT_PID"
    wait "$VT_PID" 2>/dev/null
  fi
  topo_teardown
}
trap finish EXIT

topo_setup || { echo "topology setup failed"; exit 1; }
URL="http://$TARGET4:8080/bytes/$((MB * 1000000))"

# download [CURL OPTIONS]: bytes per second of one download.
download() {
  in_c curl -sS --max-time 300 -o /dev/null -w '%{speed_download} %{size_download}\n' "$@" "$URL"
}
mbps() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

best_socks=0
for i in $(seq "$RUNS"); do
  read -r speed size < <(download --socks5 "127.0.0.1:$SOCKS_PORT")
  [ "${size%.*}" = $((MB * 1000000)) ] || { echo "socks download incomplete ($size bytes)"; exit 1; }
  echo "socks5 direct, run $i: $(mbps "$speed") MB/s"
  best_socks=$(awk -v a="$best_socks" -v b="$speed" 'BEGIN { print (b > a ? b : a) }')
done

starts=()
for i in $(seq 3); do
  vt_start --bypass "$SERVER4" || { echo "VeerTun not ready: $(cat "$WORK/out")"; exit 1; }
  starts+=("$VT_READY_MS")
  [ "$i" = 3 ] && break
  echo stop >&7
  exec 7>&-
  vt_wait >/dev/null
done
echo "start to READY (ms, as seen by the caller): ${starts[*]}"
grep -o 'ready in [0-9.]*m\?s' "$WORK/veertun.log" | sed 's/^/VeerTun reports: /'

best_tun=0
rss_max=0
for i in $(seq "$RUNS"); do
  download >"$WORK/dl" &
  dl=$!
  rss=0
  while kill -0 "$dl" 2>/dev/null; do
    r=$(awk '/^VmRSS/ { print $2 }' "/proc/$VT_PID/status")
    [ "${r:-0}" -gt "$rss" ] && rss=$r
    sleep 0.2
  done
  wait "$dl"
  read -r speed size <"$WORK/dl"
  [ "${size%.*}" = $((MB * 1000000)) ] || { echo "tunnel download incomplete ($size bytes)"; exit 1; }
  echo "through VeerTun, run $i: $(mbps "$speed") MB/s, VeerTun VmRSS up to $((rss / 1024)) MiB"
  best_tun=$(awk -v a="$best_tun" -v b="$speed" 'BEGIN { print (b > a ? b : a) }')
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
done
idle=$(awk '/^VmRSS/ { print $2 }' "/proc/$VT_PID/status")
echo stop >&7
exec 7>&-
vt_wait >/dev/null

echo "--- ${MB} MB download, best of $RUNS"
echo "socks5 direct:  $(mbps "$best_socks") MB/s"
echo "through VeerTun: $(mbps "$best_tun") MB/s"
awk -v t="$best_tun" -v s="$best_socks" 'BEGIN { printf "ratio tunnel/socks: %.2f\n", t / s }'
echo "VeerTun VmRSS: up to $((rss_max / 1024)) MiB while carrying, $((idle / 1024)) MiB after"

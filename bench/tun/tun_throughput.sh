#!/usr/bin/env bash
# One TCP download and one upload through VeerTun against the same transfers
# through the core's SOCKS5 inbound directly, in network namespaces of its
# own (root):
#   tun_throughput.sh VEERTUN XRAY [MEGABYTES] [RUNS]
# The upload is a POST of MEGABYTES to the target, which answers with the
# SHA-256 of what it got; a wrong digest fails the run. For each direction
# it prints the speed of each run, the best of each path and their ratio, the
# median of the ratios of the runs taken in turn (each pair shares the
# machine's load of the moment, which on a shared virtual machine moves more
# than either path),
# VeerTun's resident memory while it carries the transfer, the time from its
# start to READY, and the CPU time each transfer cost VeerTun and the rest of
# the chain (the proxy server, the target, the core and curl): on a machine
# with few cores all of them share, the tunnel's speed follows from the sum.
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
UP_URL="http://$TARGET4:8080/digest"
# What the uploads send, and the digest the target must answer with.
head -c $((MB * 1000000)) /dev/zero >"$WORK/upload"
UP_SUM=$(sha256sum "$WORK/upload" | cut -d' ' -f1)

# ticks PID...: CPU time (user and system, clock ticks) the processes used.
ticks() {
  local t=0 p
  for p in "$@"; do
    t=$((t + $(awk '{ print $14 + $15 }' "/proc/$p/stat")))
  done
  echo "$t"
}
HZ=$(getconf CLK_TCK)
# ms_per_100mb TICKS: the CPU time of one download as milliseconds per 100 MB.
ms_per_100mb() { awk -v t="$1" -v hz="$HZ" -v mb="$MB" 'BEGIN { printf "%d", t * 1000 / hz * 100 / mb }'; }
mbps() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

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

# The servers, the stand-in core and curl carry both paths; their CPU time
# next to VeerTun's shows which of them limits the tunnel on this machine.
# TOPO_PIDS: 0 the proxy server, 1 the IPv4 target, 5 the core.
others=("${TOPO_PIDS[0]}" "${TOPO_PIDS[1]}" "${TOPO_PIDS[5]}")

# transfer DIR PATH: one download or upload (DIR down or up) through PATH
# (socks or tun), with its speed, its size, the CPU ticks of VeerTun and of
# the others, curl's own included. An upload whose digest is wrong reports
# size 0.
transfer() {
  local opts=() vt0 o0 vt1 o1 speed size cu cs sum
  [ "$2" = socks ] && opts=(--socks5 "127.0.0.1:$SOCKS_PORT")
  vt0=$(ticks "$VT_PID")
  o0=$(ticks "${others[@]}")
  if [ "$1" = down ]; then
    read -r speed size cu cs < <(
      in_c bash -c 'curl -sS --max-time 300 -o /dev/null -w "%{speed_download} %{size_download} " "$@" && awk "{ print \$16 + \$17 }" /proc/$$/stat' \
        _ "${opts[@]}" "$URL" 2>/dev/null
    )
  else
    read -r sum speed size cu cs < <(
      in_c bash -c 'curl -sS --max-time 300 -H "Expect:" -H "Content-Type: application/octet-stream" -X POST -T "$0" -w "%{speed_upload} %{size_upload} " "$@" | tr "\n" " " && awk "{ print \$16 + \$17 }" /proc/$$/stat' \
        "$WORK/upload" "${opts[@]}" "$UP_URL" 2>/dev/null
    )
    [ "$sum" = "$UP_SUM" ] || size=0
  fi
  vt1=$(ticks "$VT_PID")
  o1=$(ticks "${others[@]}")
  echo "$speed $size $((vt1 - vt0)) $((o1 - o0 + ${cu:-0}))"
}

# The two paths take turns, so that a load from outside falls on both alike;
# VeerTun stays up meanwhile (the SOCKS5 path does not go through it). Each
# run is a download pair, then an upload pair.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A best pairs
best=([down socks]=0 [down tun]=0 [up socks]=0 [up tun]=0)
pairs=([down]="" [up]="")
rss_max=0
for i in $(seq "$RUNS"); do
  for dir in down up; do
    [ "$dir" = down ] && what=download || what=upload
    read -r speed size vt rest < <(transfer "$dir" socks)
    [ "${size%.*}" = $((MB * 1000000)) ] || { echo "socks $what incomplete or wrong ($size bytes)"; exit 1; }
    echo "$what, socks5 direct, run $i: $(mbps "$speed") MB/s; CPU ms per 100 MB: servers, core and curl $(ms_per_100mb "$rest")"
    best[$dir socks]=$(max "${best[$dir socks]}" "$speed")
    socks_speed=$speed

    transfer "$dir" tun >"$WORK/dl" &
    dl=$!
    rss=0
    while kill -0 "$dl" 2>/dev/null; do
      r=$(awk '/^VmRSS/ { print $2 }' "/proc/$VT_PID/status")
      [ "${r:-0}" -gt "$rss" ] && rss=$r
      sleep 0.2
    done
    wait "$dl"
    read -r speed size vt rest <"$WORK/dl"
    [ "${size%.*}" = $((MB * 1000000)) ] || { echo "tunnel $what incomplete or wrong ($size bytes)"; exit 1; }
    echo "$what, through VeerTun, run $i: $(mbps "$speed") MB/s, VeerTun VmRSS up to $((rss / 1024)) MiB;" \
      "CPU ms per 100 MB: VeerTun $(ms_per_100mb "$vt"), servers, core and curl $(ms_per_100mb "$rest")"
    best[$dir tun]=$(max "${best[$dir tun]}" "$speed")
    pairs[$dir]+=" $(awk -v t="$speed" -v s="$socks_speed" 'BEGIN { printf "%.3f", t / s }')"
    [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  done
done
idle=$(awk '/^VmRSS/ { print $2 }' "/proc/$VT_PID/status")
echo stop >&7
exec 7>&-
vt_wait >/dev/null
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

for dir in down up; do
  [ "$dir" = down ] && what=download || what=upload
  echo "--- ${MB} MB $what, best of $RUNS"
  echo "socks5 direct:  $(mbps "${best[$dir socks]}") MB/s"
  echo "through VeerTun: $(mbps "${best[$dir tun]}") MB/s"
  awk -v t="${best[$dir tun]}" -v s="${best[$dir socks]}" 'BEGIN { printf "ratio tunnel/socks: %.2f\n", t / s }'
  echo "ratio of each pair of runs:${pairs[$dir]}"
  printf '%s\n' ${pairs[$dir]} | sort -n | awk '{ r[NR] = $1 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2; printf "median ratio of the pairs: %.2f\n", m }'
done
echo "VeerTun VmRSS: up to $((rss_max / 1024)) MiB while carrying, $((idle / 1024)) MiB after"

#!/usr/bin/env bash
# A long run of the client in TUN mode, in network namespaces of its own
# (root): orvelvpn-cli connects with `--type vpn` (its core in process, its
# tunnel program beside it) and, for the whole run, one loop downloads and
# another uploads through the tunnel, each at a limited rate and each
# transfer on a connection of its own:
#   tun_soak.sh ORVELVPN_CLI XRAY [SECONDS] [RATE] [INTERVAL]
# SECONDS defaults to 3600, RATE (curl's --limit-rate, per direction) to 4M,
# INTERVAL (between samples) to 60. VEERTUN=PATH runs another tunnel program
# than the one beside the client. The client, its library and the tunnel
# program are copied first, so that a rebuild meanwhile does not touch the
# run. CHUNK_MB (50) is the size of each transfer.
#
# Every INTERVAL it prints the resident memory (VmRSS) of the tunnel program
# and of the client, and the transfers done so far; at the end the first,
# last and largest of each and whether memory stayed flat: the last sample
# no more than 32 MiB above the largest of the first quarter of the run.
# Exit 1 when a transfer failed (an upload's digest is checked), the tunnel
# or the client ended, or memory grew.
set -u

CLI_SRC=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
SECONDS_TOTAL=${3:-3600}
RATE=${4:-4M}
INTERVAL=${5:-60}
VT_SRC=$(readlink -f "${VEERTUN:-$(dirname "$CLI_SRC")/VeerTun/VeerTun}")
TOPO_DIR=$(cd "$(dirname "$0")/../../tests/tun" && pwd)
CHUNK_MB=${CHUNK_MB:-50}
GROWTH_LIMIT_KB=$((32 * 1024))

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft
. "$TOPO_DIR/netns_checks.sh"

LOOPS=()
# tree PID: the process and all its descendants.
tree() {
  local c
  echo "$1"
  for c in $(pgrep -P "$1"); do
    tree "$c"
  done
}
finish() {
  local p
  # A loop is stopped first, so that it starts no transfer meanwhile, then
  # it and its transfer under way are ended.
  for p in "${LOOPS[@]}"; do
    kill -STOP "$p" 2>/dev/null
    kill -KILL $(tree "$p") 2>/dev/null
  done
  cli_test_cleanup
}
trap finish EXIT

topo_setup || fail "topology setup"
vt_private_state
mkdir -p "$WORK/home" "$WORK/bin/VeerTun"
cp "$CLI_SRC" "$WORK/bin/orvelvpn-cli"
cp "$(dirname "$CLI_SRC")/libcore.so" "$WORK/bin/"
cp "$VT_SRC" "$WORK/bin/VeerTun/VeerTun"
CLI="$WORK/bin/orvelvpn-cli"
VEERTUN="$WORK/bin/VeerTun/VeerTun"
echo "client: $CLI_SRC ($(sha256sum <"$CLI_SRC" | cut -c1-12))"
echo "tunnel program: $VT_SRC ($(sha256sum <"$VT_SRC" | cut -c1-12))"
echo "$SECONDS_TOTAL s, $RATE per direction, a sample every $INTERVAL s; $(nproc) processors"

LINK="vmess://$(printf '{"v":"2","ps":"soak","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$SERVER4" "$UUID" | base64 -w0)"
ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
  "$CLI" connect --type vpn --socks-port 0 --http-port 0 "$LINK" >"$WORK/cli.log" 2>&1 &
CLI_PID=$!
for i in $(seq 300); do
  grep -q "^status CONNECTED" "$WORK/cli.log" && break
  kill -0 "$CLI_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q "^status CONNECTED" "$WORK/cli.log" || fail "connect --type vpn did not connect"
VT=$(pgrep -P "$CLI_PID" -f "^$VEERTUN ") || fail "no tunnel program under the client"
through_tunnel "HTTP v4" "$(http_peer "http://$TARGET4:8080/")"
echo "connected; client $CLI_PID, tunnel program $VT"

head -c $((CHUNK_MB * 1000000)) /dev/zero >"$WORK/upload"
UP_SUM=$(sha256sum "$WORK/upload" | cut -d' ' -f1)
: >"$WORK/done.down"
: >"$WORK/done.up"
: >"$WORK/failed"
# down_loop, up_loop: transfers of CHUNK_MB one after another until killed;
# each appends a line to done.DIR, or its failure to failed.
down_loop() {
  while :; do
    size=$(in_c curl -sS --max-time 600 --limit-rate "$RATE" -o /dev/null -w "%{size_download}" \
      "http://$TARGET4:8080/bytes/$((CHUNK_MB * 1000000))" 2>>"$WORK/failed")
    if [ "$size" = $((CHUNK_MB * 1000000)) ]; then echo "$size" >>"$WORK/done.down"; else echo "download: $size bytes" >>"$WORK/failed"; sleep 1; fi
  done
}
up_loop() {
  while :; do
    sum=$(in_c curl -sS --max-time 600 --limit-rate "$RATE" -H "Expect:" -X POST -T "$WORK/upload" \
      "http://$TARGET4:8080/digest" 2>>"$WORK/failed")
    if [ "$sum" = "$UP_SUM" ]; then echo ok >>"$WORK/done.up"; else echo "upload: '$sum'" >>"$WORK/failed"; sleep 1; fi
  done
}
# Disowned: the shell does not report their end.
down_loop &
LOOPS+=($!)
disown
up_loop &
LOOPS+=($!)
disown

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# partial DIR: the bytes of the transfer under way are not counted.
moved() { echo $(($(wc -l <"$WORK/done.$1") * CHUNK_MB)); }

t0=$(date +%s)
vt_s=()
cli_s=()
echo "time_s  veertun_MiB  client_MiB  down_MB  up_MB  failures  load"
while :; do
  now=$(($(date +%s) - t0))
  kill -0 "$VT" 2>/dev/null || fail "the tunnel program ended after $now s"
  kill -0 "$CLI_PID" 2>/dev/null || fail "the client ended after $now s"
  a=$(rss "$VT")
  b=$(rss "$CLI_PID")
  vt_s+=("$a")
  cli_s+=("$b")
  printf '%6d  %11s  %10s  %7d  %5d  %8d  %s\n' "$now" "$(mib "$a")" "$(mib "$b")" \
    "$(moved down)" "$(moved up)" "$(wc -l <"$WORK/failed")" "$(cut -d' ' -f1-3 /proc/loadavg)"
  [ "$now" -ge "$SECONDS_TOTAL" ] && break
  sleep "$INTERVAL"
done

# summary NAME SAMPLES...: first, last, largest; flat unless the last sample
# is more than the limit above the largest of the first quarter.
flat=1
summary() {
  local name=$1
  shift
  local s=("$@") n=$# q largest=0 early=0 i
  q=$(((n + 3) / 4))
  for i in "${!s[@]}"; do
    [ "${s[$i]}" -gt "$largest" ] && largest=${s[$i]}
    [ "$i" -lt "$q" ] && [ "${s[$i]}" -gt "$early" ] && early=${s[$i]}
  done
  local growth=$((s[n - 1] - early)) verdict=flat
  [ "$growth" -gt "$GROWTH_LIMIT_KB" ] && verdict="GREW" && flat=0
  echo "$name VmRSS MiB: first $(mib "${s[0]}"), last $(mib "${s[n - 1]}"), largest $(mib "$largest");" \
    "last minus the largest of the first quarter $(mib "$growth"): $verdict"
}
echo "--- $SECONDS_TOTAL s: downloaded $(moved down) MB, uploaded $(moved up) MB in whole transfers of $CHUNK_MB MB"
summary "tunnel program" "${vt_s[@]}"
summary "client" "${cli_s[@]}"
nfail=$(wc -l <"$WORK/failed")
if [ "$nfail" != 0 ]; then
  echo "failed transfers:"
  head -n 20 "$WORK/failed"
fi
[ "$nfail" = 0 ] && [ "$flat" = 1 ] || exit 1
PASSED=1
echo "ok: no transfer failed, memory flat"

#!/usr/bin/env bash
# The window in TUN mode, as root, in network namespaces of its own:
#   window_vpn_netns_test.sh BIN_DIR XRAY
# BIN_DIR holds orvelvpn, orvelvpn-cli, orvelvpn-demo-panel and VeerTun/.
# In the client namespace the demo panel (on loopback) signs the client in
# and lists one server, the proxy server of the "internet" namespace; the
# connection type TUN mode, automatic connection on. The window (under Xvfb)
# connects by itself; the targets must then see the proxy side, and quitting
# (SIGTERM) must put the routes back. Exit 77: cannot run here.
set -u

BIN=$(readlink -f "${1:?bin folder}")
XRAY=$(readlink -f "${2:?Xray path}")
VEERTUN="$BIN/VeerTun/VeerTun"
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$TOPO_DIR/../.." && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft xvfb-run
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }

. "$TOPO_DIR/netns_checks.sh"

APP_PID=""
PANEL_PID=""
cleanup_all() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait_gone "$APP_PID" 100
  [ -n "$PANEL_PID" ] && kill "$PANEL_PID" 2>/dev/null
  if [ -n "$WORK" ] && [ -s "$WORK/app.log" ] && [ "${PASSED:-0}" != 1 ]; then
    echo "--- the window's log"
    tail -n 40 "$WORK/app.log"
  fi
  topo_teardown
}
trap cleanup_all EXIT

topo_setup || fail "topology setup"
snapshot before
LINK="vmess://$(printf '{"v":"2","ps":"netns","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$SERVER4" "$UUID" | base64 -w0)"

# Signed in against the demo panel, in the client namespace (loopback).
mkdir -p "$WORK/home"
export HOME="$WORK/home"
cd "$ROOT"
echo "$LINK" >"$WORK/links.txt"
in_c env DEMO_LINKS="$WORK/links.txt" bash -c '. scripts/lib/demo-store.sh && demo_store "$1" "$2" && echo "$PANEL_PID" >"$2/panel.pid"' \
  sh "$BIN" "$WORK" >"$WORK/store.log" 2>&1 </dev/null || fail "signing in to the demo panel: $(cat "$WORK/store.log")"
PANEL_PID=$(cat "$WORK/panel.pid")
CLI=("$BIN/orvelvpn-cli" --store "$WORK/store.json" --deployment "$WORK/deployment.json")
set_setting() { in_c "${CLI[@]}" settings set "$1" "$2" >/dev/null || fail "settings set $1"; }
set_setting CONNECTION_TYPE vpn
set_setting IS_AUTO_CONNECT true
set_setting IS_AUTO_UPDATE_SERVER false
pass "signed in; stored server $SERVER4, TUN mode, automatic connection"

v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "control HTTP v4: saw '$v'"
pass "control: HTTP v4 from $v"

t0=$(date +%s%N)
ip netns exec "$NS_C" xvfb-run -a -s "-screen 0 1280x900x24" \
  env QT_QPA_PLATFORM=xcb "$BIN/orvelvpn" --store "$WORK/store.json" --deployment "$WORK/deployment.json" \
  >"$WORK/app.log" 2>&1 &
XVFB_PID=$!
for i in $(seq 100); do
  APP_PID=$(in_c pgrep -f "^$BIN/orvelvpn --store") && break
  sleep 0.1
done
[ -n "$APP_PID" ] || fail "the window did not start"
up=0
for i in $(seq 600); do
  if in_c ip route show table 2110 proto 211 | grep -q "^default dev wintun"; then up=1; break; fi
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
[ "$up" = 1 ] || fail "the window did not bring the tunnel up"
pass "the window connected in TUN mode by itself after $((($(date +%s%N) - t0) / 1000000)) ms (start included)"
through_tunnel "HTTP v4 from the window's connection" "$(http_peer "http://$TARGET4:8080/")"
through_tunnel "HTTP v6 from the window's connection" "$(http_peer "http://[$TARGET6]:8080/")"
through_tunnel "DNS query from the window's connection" "$(dns_source)"

kill -TERM "$APP_PID"
wait_gone "$APP_PID" 150 >/dev/null 2>&1
kill -0 "$APP_PID" 2>/dev/null && fail "the window did not quit on SIGTERM"
APP_PID=""
wait "$XVFB_PID" 2>/dev/null
pass "the window quit on SIGTERM"
same_as_before "after quitting the window"
out=$(in_c "${CLI[@]}" servers 2>&1)
case "$out" in *"previous run left"*) fail "the next start found leftovers: $out" ;; esac
pass "nothing marked for the next start"

PASSED=1
echo "PASS"

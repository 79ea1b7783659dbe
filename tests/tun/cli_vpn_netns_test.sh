#!/usr/bin/env bash
# orvelvpn-cli in TUN mode, as root, in network namespaces of its own:
#   cli_vpn_netns_test.sh ORVELVPN_CLI XRAY
# The client finds its tunnel program beside itself (VeerTun/VeerTun). The
# client namespace reaches an "internet" namespace holding the proxy server
# (Xray, vmess), HTTP and UDP targets that report the peer they saw, and a
# DNS resolver that records the source of each query. The client and its
# tunnel programs see a directory of the test's own as /run/orvelvpn (the
# tunnel's lock). Exit 77: cannot run here (not root, no namespaces).
set -u

CLI=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
VEERTUN="$(dirname "$CLI")/VeerTun/VeerTun"
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }

. "$TOPO_DIR/netns_checks.sh"
trap cli_test_cleanup EXIT

# The client, in the client namespace, with a store of its own.
cli() { in_c $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" "$CLI" "$@"; }
# cli_connect ARGS...: connects in TUN mode; waits until the log says it is
# connected (30 s at most).
cli_connect() {
  : >"$WORK/cli.log"
  # A simple command, so that the PID is the client's own (ip netns exec and
  # env replace themselves).
  ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    "$CLI" connect --type vpn --socks-port 0 --http-port 0 "$@" "$LINK" >"$WORK/cli.log" 2>&1 &
  CLI_PID=$!
  local i
  for i in $(seq 300); do
    grep -q "^status CONNECTED" "$WORK/cli.log" && return 0
    kill -0 "$CLI_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
# blocked LABEL: nothing the client sends leaves (HTTP and UDP to the target).
blocked() {
  local v
  v=$(http_peer "http://$TARGET4:8080/") && fail "$1: a direct HTTP request got through: '$v'"
  v=$(udp_peer "$TARGET4")
  case "$v" in *timed\ out* | *ermitted*) ;; *) fail "$1: UDP got through: '$v'" ;; esac
  in_c nft list table inet orvelvpn_killswitch >/dev/null || fail "$1: no kill switch table"
  pass "$1: HTTP and UDP blocked"
}
# no_tunnel LABEL: no tunnel device, rules or routes of the tunnel remain.
no_tunnel() {
  ip -n "$NS_C" link show wintun >/dev/null 2>&1 && fail "$1: the tunnel device is still there"
  [ -z "$(ip -n "$NS_C" route show table 2110)" ] || fail "$1: the tunnel's table is not empty"
  ip -n "$NS_C" rule show | grep -q 2110 && fail "$1: a rule still leads to the tunnel's table"
  pass "$1: no tunnel device, table or rule left"
}
# The tunnel program this client started (other tests may run their own
# beside this one: process ids are not per namespace).
client_vt() { pgrep -P "$CLI_PID" -f "^$VEERTUN "; }
# vt_gone PID: until that tunnel program has ended (10 s at most).
vt_gone() {
  local i
  for i in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

topo_setup || fail "topology setup"
vt_private_state
mkdir -p "$WORK/home"
LINK="vmess://$(printf '{"v":"2","ps":"netns","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$SERVER4" "$UUID" | base64 -w0)"
snapshot before

# Positive control: without the tunnel the targets see the client itself.
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "control HTTP v4: saw '$v'"
pass "control: HTTP v4 from $v"
v=$(http_peer "http://[$TARGET6]:8080/"); [ "$v" = "$CLIENT6" ] || fail "control HTTP v6: saw '$v'"
pass "control: HTTP v6 from $v"
v=$(udp_peer "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "control UDP v4: saw '$v'"
pass "control: UDP v4 from $v"
v=$(dns_source); [ "$v" = "$CLIENT4" ] || fail "control DNS: saw '$v'"
pass "control: DNS query from $v"

# Connected, stopped with SIGINT.
t0=$(date +%s%N)
cli_connect || fail "connect --type vpn did not connect"
pass "connected in TUN mode after $((($(date +%s%N) - t0) / 1000000)) ms"
through_tunnel "HTTP v4" "$(http_peer "http://$TARGET4:8080/")"
through_tunnel "HTTP v6" "$(http_peer "http://[$TARGET6]:8080/")"
through_tunnel "UDP v4" "$(udp_peer "$TARGET4")"
through_tunnel "DNS query to the namespace's resolver" "$(dns_source)"
# A domain of the optimised routing's direct list leaves through the
# physical interface: the target sees the client's own address, and the
# connection did not loop back into the tunnel.
v=$(http_peer --resolve "shop.example.ru:8080:$TARGET4" "http://shop.example.ru:8080/")
[ "$v" = "$CLIENT4" ] || fail "direct domain: saw '$v', not the client's own $CLIENT4"
pass "direct domain left through the physical interface (target saw $v)"
kill -INT "$CLI_PID"
wait_gone "$CLI_PID" 150; rc=$?
[ "$rc" = 0 ] || fail "stop: orvelvpn-cli ended with status $rc"
CLI_PID=""
pass "stopped by SIGINT"
same_as_before "after stop"

# One tunnel at a time: a second connect (and a disconnect) while one runs is
# refused and leaves the first as it was.
cli_connect || fail "connect for the second-tunnel check did not connect"
out=$(timeout 60 ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
  "$CLI" connect --type vpn --socks-port 0 --http-port 0 "$LINK" 2>&1); rc=$?
[ "$rc" = 1 ] || fail "second connect: status $rc, wanted 1: $out"
echo "$out" | grep -q "another tunnel is already running" || fail "second connect: no clear error: $out"
kill -0 "$CLI_PID" 2>/dev/null || fail "second connect: the first client ended"
through_tunnel "HTTP v4 after a second connect was refused" "$(http_peer "http://$TARGET4:8080/")"
pass "second connect refused (status 1, another tunnel is already running); the first carries on"
out=$(cli disconnect 2>&1); rc=$?
[ "$rc" = 1 ] || fail "disconnect while connected: status $rc: $out"
echo "$out" | grep -q "a tunnel is running" || fail "disconnect while connected: no clear error: $out"
through_tunnel "HTTP v4 after a refused disconnect" "$(http_peer "http://$TARGET4:8080/")"
pass "disconnect while a tunnel runs refused (status 1, a tunnel is running); the tunnel carries on"
kill -INT "$CLI_PID"
wait_gone "$CLI_PID" 150; rc=$?
[ "$rc" = 0 ] || fail "stop after the second-tunnel check: status $rc"
CLI_PID=""
same_as_before "after the second-tunnel check"

# The tunnel program killed under the client: noticed, torn down, reported.
cli_connect || fail "second connect did not connect"
vt=$(client_vt) || fail "no tunnel program running"
t0=$(date +%s%N)
kill -KILL $vt
wait_gone "$CLI_PID" 50; rc=$?
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$rc" = 1 ] || fail "tunnel killed: orvelvpn-cli status $rc after $ms ms (wanted 1 within 5 s)"
CLI_PID=""
grep -q "ZiroDer stopped unexpectedly" "$WORK/cli.log" || fail "tunnel killed: no log line"
[ "$ms" -lt 2000 ] || fail "tunnel killed: noticed only after $ms ms"
pass "tunnel killed: the client noticed and ended within $ms ms"
same_as_before "after the tunnel was killed"

# The client killed: the tunnel tears itself down; the next start finds the
# mark and runs the clean-up.
cli_connect || fail "third connect did not connect"
vt=$(client_vt) || fail "client killed: no tunnel program running"
kill -KILL "$CLI_PID"
wait "$CLI_PID" 2>/dev/null
CLI_PID=""
vt_gone "$vt" || fail "client killed: the tunnel program did not end"
out=$(cli servers 2>&1)
echo "$out" | grep -q "TUN mode: removed the routes a previous run left" || fail "client killed: the next start did not heal: $out"
pass "client killed: the next start healed"
same_as_before "after the client was killed and started again"

# Kill switch: the tunnel program killed under the client. The client ends
# with status 1 and says the block stays; nothing leaves, also after the
# next start, until a disconnect.
cli_connect --kill-switch || fail "connect with the kill switch did not connect"
in_c nft list table inet orvelvpn_killswitch >/dev/null || fail "kill switch: no table while connected"
through_tunnel "HTTP v4 with the kill switch" "$(http_peer "http://$TARGET4:8080/")"
# The direct domains go through the tunnel while the kill switch blocks the
# physical interface.
through_tunnel "direct domain with the kill switch" \
  "$(http_peer --resolve "shop.example.ru:8080:$TARGET4" "http://shop.example.ru:8080/")"
vt=$(client_vt) || fail "kill switch: no tunnel program running"
kill -KILL $vt
wait_gone "$CLI_PID" 50; rc=$?
[ "$rc" = 1 ] || fail "kill switch, tunnel killed: orvelvpn-cli status $rc (wanted 1)"
CLI_PID=""
grep -q "the kill switch keeps blocking all traffic" "$WORK/cli.log" || fail "kill switch, tunnel killed: no word of the block"
grep -q "orvelvpn-cli disconnect" "$WORK/cli.log" || fail "kill switch, tunnel killed: no word of how to remove the block"
pass "kill switch, tunnel killed: status 1, the block stays (said so)"
blocked "kill switch, tunnel killed"
no_tunnel "kill switch, tunnel killed"
out=$(cli servers 2>&1)
echo "$out" | grep -q "still blocks all traffic" || fail "kill switch, tunnel killed: the next start did not report the block: $out"
blocked "kill switch, tunnel killed, after the next start"
out=$(cli disconnect 2>&1); rc=$?
[ "$rc" = 0 ] || fail "disconnect: status $rc: $out"
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "disconnect: not reachable directly: '$v'"
pass "disconnect removed the block; the target is reachable directly again"
same_as_before "after the disconnect"

# Kill switch: the client killed while connected; the tunnel program takes
# back all but the block, the next start keeps it (and says so), and a
# disconnect removes it.
cli_connect --kill-switch || fail "connect with the kill switch did not connect"
vt=$(client_vt) || fail "client killed: no tunnel program running"
kill -KILL "$CLI_PID"
wait "$CLI_PID" 2>/dev/null
CLI_PID=""
vt_gone "$vt" || fail "client killed: the tunnel program did not end"
blocked "kill switch, client killed"
out=$(cli servers 2>&1)
echo "$out" | grep -q "its kill switch still blocks all traffic" || fail "kill switch: the next start did not report the kept block: $out"
blocked "kill switch, client killed, after the next start"
no_tunnel "kill switch, client killed, after the next start"
out=$(cli disconnect 2>&1); rc=$?
[ "$rc" = 0 ] || fail "disconnect after the crash: status $rc: $out"
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "kill switch: not reachable directly after the disconnect: '$v'"
pass "kill switch: kept by the next start, removed by disconnect; the target is reachable directly again"
same_as_before "after disconnecting from the kill switch's block"

PASSED=1
echo "PASS"

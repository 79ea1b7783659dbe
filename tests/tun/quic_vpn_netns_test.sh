#!/usr/bin/env bash
# orvelvpn-cli in TUN mode through QUIC servers (Hysteria v1 and TUIC, the
# sing-quic test peer in the "internet" namespace), as root, in network
# namespaces of its own:
#   quic_vpn_netns_test.sh ORVELVPN_CLI XRAY QUIC_PEER
# The server's one UDP port goes past the tunnel (and through the kill
# switch); TCP and UDP of the machine go through the tunnel to the targets.
# Exit 77: cannot run here (not root, no namespaces).
set -u

CLI=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
QUIC_PEER=$(readlink -f "${3:?quic-peer path}")
VEERTUN="$(dirname "$CLI")/VeerTun/VeerTun"
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }

. "$TOPO_DIR/netns_checks.sh"
trap cli_test_cleanup EXIT

# peer PROTO PORT: starts the QUIC server on the server's address; sets PIN.
peer() {
  local log="$WORK/peer-$1.log" i
  bg "$NS_I" "$QUIC_PEER" -proto "$1" -listen "$SERVER4:$2" -name peer.test >"$log" 2>&1
  for i in $(seq 150); do
    grep -q '^ready ' "$log" && break
    sleep 0.1
  done
  PIN=$(awk '/^ready /{print $2; exit}' "$log")
  [ -n "$PIN" ] || fail "the $1 peer did not come up: $(cat "$log")"
}
# vpn_through LABEL LINK [--kill-switch]: connects in TUN mode (the link on
# standard input), checks the exact UDP bypass, TCP and UDP through the
# tunnel, stops.
vpn_through() {
  local label=$1 link=$2 port=$3
  shift 3
  : >"$WORK/cli.log"
  printf '%s\n' "$link" >"$WORK/link"
  ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    "$CLI" --locale en connect --type vpn --socks-port 0 --http-port 0 "$@" - <"$WORK/link" >"$WORK/cli.log" 2>&1 &
  CLI_PID=$!
  local i
  for i in $(seq 300); do
    grep -q "^status CONNECTED" "$WORK/cli.log" && break
    kill -0 "$CLI_PID" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^status CONNECTED" "$WORK/cli.log" || fail "$label: did not connect: $(grep -v '^status' "$WORK/cli.log" | tail -5)"
  grep -q "^Bypass: udp,$SERVER4,$port\$" "$WORK/cli.log" || fail "$label: not exactly udp $SERVER4:$port past the tunnel: $(grep Bypass "$WORK/cli.log")"
  through_tunnel "$label: HTTP v4" "$(http_peer "http://$TARGET4:8080/")"
  through_tunnel "$label: UDP v4" "$(udp_peer "$TARGET4")"
  kill -INT "$CLI_PID"
  wait "$CLI_PID"; local rc=$?
  CLI_PID=""
  [ "$rc" = 0 ] || fail "$label: stop ended with status $rc"
  same_as_before "$label: after stop"
}

topo_setup || fail "topology setup"
vt_private_state
mkdir -p "$WORK/home"
snapshot before

v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "control HTTP v4: saw '$v'"
v=$(udp_peer "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "control UDP v4: saw '$v'"
pass "control: HTTP and UDP arrive from the client itself"

peer hysteria 8443
HY="hysteria://$SERVER4:8443?auth=secret&peer=peer.test&upmbps=100&downmbps=100&pcs=$PIN#hy1"
vpn_through "Hysteria v1" "$HY" 8443
vpn_through "Hysteria v1 with the kill switch" "$HY" 8443 --kill-switch

peer tuic 8444
TU="tuic://b831381d-6324-4d53-ad4f-8cda48b30811:secret@$SERVER4:8444?sni=peer.test&alpn=h3&pcs=$PIN&congestion_control=bbr&udp_relay_mode=native#tuic"
vpn_through "TUIC" "$TU" 8444
vpn_through "TUIC with the kill switch" "$TU" 8444 --kill-switch

PASSED=1
echo "PASS"

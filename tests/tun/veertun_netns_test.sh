#!/usr/bin/env bash
# VeerTun end to end, as root, in network namespaces of its own:
#   veertun_netns_test.sh VEERTUN XRAY
# A client namespace with a stand-in core (Xray, SOCKS5 on loopback, vmess to
# the proxy server) reaches an "internet" namespace holding the proxy server,
# HTTP and UDP targets that report the peer they saw, and a DNS resolver that
# records the source of each query. Exit 77: cannot run here (not root, no
# namespaces).
set -u

VEERTUN=$(readlink -f "${1:?VeerTun path}")
XRAY=$(readlink -f "${2:?Xray path}")
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft


cleanup_all() {
  exec 7>&- 2>/dev/null
  if [ -n "$VT_PID" ] && kill -0 "$VT_PID" 2>/dev/null; then
    kill "$VT_PID"
    wait "$VT_PID" 2>/dev/null
  fi
  if [ -n "$WORK" ] && [ -s "$WORK/veertun.log" ] && [ "${PASSED:-0}" != 1 ]; then
    echo "--- VeerTun's log"
    tail -n 40 "$WORK/veertun.log"
  fi
  topo_teardown
}
trap cleanup_all EXIT

. "$TOPO_DIR/netns_checks.sh"
# http_at HOST: what the HTTP target on HOST saw.
http_at() { http_peer "http://$1:8080/"; }

topo_setup || fail "topology setup"
snapshot before

# Positive control: without the tunnel the targets see the client itself.
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "control HTTP v4: saw '$v'"
pass "control: HTTP v4 from $v"
v=$(http_at "[$TARGET6]"); [ "$v" = "$CLIENT6" ] || fail "control HTTP v6: saw '$v'"
pass "control: HTTP v6 from $v"
v=$(udp_peer "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "control UDP v4: saw '$v'"
pass "control: UDP v4 from $v"
v=$(dns_source); [ "$v" = "$CLIENT4" ] || fail "control DNS: saw '$v'"
pass "control: DNS query from $v"

# Started through pkexec (PKEXEC_UID set), VeerTun reads only a file of the
# calling user or root; the client writes its file as that user.
chown 12345 "$WORK/tun.yaml"
out=$(PKEXEC_UID=23456 in_c "$VEERTUN" "$WORK/tun.yaml" </dev/null 2>>"$WORK/veertun.log"); rc=$?
[ "$rc" = 1 ] && [ "${out#ERROR }" != "$out" ] || fail "another user's file: status $rc, answered '$out'"
pass "another user's file refused: '$out'"
export PKEXEC_UID=12345

# The tunnel, stopped by the client.
vt_start --bypass "$SERVER4" || fail "VeerTun did not become ready: $(cat "$WORK/out")"
pass "READY after ${VT_READY_MS} ms"
# The proxy server keeps its way out through the old default route.
in_c ip route show proto 211 | grep -q "^$SERVER4 via $SERVER4 dev $VETH_C" || fail "no bypass route: $(in_c ip route)"
in_c ip route show proto 211 | grep -q "^128.0.0.0/1 dev $TUN_DEV" || fail "no 128.0.0.0/1 route: $(in_c ip route)"
through_tunnel "HTTP v4" "$(http_at "$TARGET4")"
through_tunnel "HTTP v6" "$(http_at "[$TARGET6]")"
through_tunnel "UDP v4" "$(udp_peer "$TARGET4")"
through_tunnel "DNS query to the namespace's resolver" "$(dns_source)"
intact "TCP v4" "$TARGET4"
intact "TCP v6" "[$TARGET6]"
echo stop >&7
exec 7>&-
vt_wait; rc=$?
[ "$rc" = 0 ] || fail "stop: exit status $rc"
grep -qx STOPPED "$WORK/out" || fail "stop: no STOPPED (got: $(tr '\n' ' ' <"$WORK/out"))"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "stop: $TUN_DEV still exists"
pass "stop: STOPPED, exit 0, device gone"
same_as_before "after stop"

# Without UDP relay, UDP is dropped rather than sent around the tunnel.
cp "$WORK/tun.yaml" "$WORK/tun-udp.yaml"
sed -i "s/udp: 'udp'/udp: 'tcp'/" "$WORK/tun.yaml"
vt_start --bypass "$SERVER4" || fail "start without UDP: $(cat "$WORK/out")"
through_tunnel "HTTP v4 without UDP relay" "$(http_at "$TARGET4")"
v=$(udp_peer "$TARGET4")
case "$v" in *timed\ out*) ;; *) fail "UDP without relay: expected no answer, got '$v'" ;; esac
pass "UDP without relay: no answer"
echo stop >&7
exec 7>&-
vt_wait || fail "stop without UDP: exit status $?"
mv "$WORK/tun-udp.yaml" "$WORK/tun.yaml"

# A device that comes up without IPv6 (new interfaces get it off by default
# while the namespace's own link keeps it): IPv6 is blocked, not leaked.
in_c sysctl -qw net.ipv6.conf.default.disable_ipv6=1
vt_start --bypass "$SERVER4" || fail "start with IPv6 off on the device: $(cat "$WORK/out")"
in_c ip -6 route show proto 211 | grep -q '^unreachable ::/1' || fail "IPv6 off on the device: no block: $(in_c ip -6 route)"
through_tunnel "HTTP v4 with IPv6 off on the device" "$(http_at "$TARGET4")"
v=$(http_at "[$TARGET6]")
case "$v" in curl:*) ;; *) fail "IPv6 off on the device: IPv6 got an answer ('$v'), it should be blocked" ;; esac
pass "IPv6 off on the device: IPv6 blocked ($v)"
echo stop >&7
exec 7>&-
vt_wait || fail "stop with IPv6 off on the device: exit status $?"
in_c sysctl -qw net.ipv6.conf.default.disable_ipv6=0
same_as_before "after IPv6 off on the device"

# With systemd-resolved, DNS is handed to it instead of nameserver routes.
# In a mount namespace of VeerTun's own, a stand-in resolvectl (recording its
# arguments) lies over /usr/bin and resolved's socket path exists.
cat >"$WORK/resolvectl" <<SH
#!/bin/sh
echo "\$*" >>"$WORK/resolvectl.log"
SH
cat >"$WORK/with-resolved" <<'SH'
#!/bin/sh
# with-resolved FAKEDIR PROGRAM ARGS...
fake=$1
shift
target=/run
[ -d /run/systemd ] && target=/run/systemd
mount -t overlay overlay -o "lowerdir=$fake:/usr/bin" /usr/bin &&
  mount -t tmpfs tmpfs "$target" &&
  mkdir -p /run/systemd/resolve &&
  : >/run/systemd/resolve/io.systemd.Resolve || exit 1
exec "$@"
SH
chmod +x "$WORK/resolvectl" "$WORK/with-resolved"
mkdir "$WORK/fakebin" && mv "$WORK/resolvectl" "$WORK/fakebin/"
VT_WRAP="unshare -m --propagation private $WORK/with-resolved $WORK/fakebin"
if ! $VT_WRAP true; then
  echo "skipped: resolved check (no mount namespace or overlayfs here)"
else
  vt_start --bypass "$SERVER4" --dns 1.1.1.1 || fail "start with resolved: $(cat "$WORK/out")"
  VT_WRAP=""
  in_c ip route show proto 211 | grep -q "^$RESOLVER4 " && fail "resolved: a nameserver route was added"
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop with resolved: exit status $?"
  want="dns $TUN_DEV 1.1.1.1
domain $TUN_DEV ~.
default-route $TUN_DEV yes
revert $TUN_DEV"
  [ "$(cat "$WORK/resolvectl.log")" = "$want" ] || fail "resolved: resolvectl was run as: $(cat "$WORK/resolvectl.log")"
  pass "resolved: dns, domain ~., default-route, then revert on stop; no nameserver route"
  same_as_before "after stop with resolved"
fi

# Killed without a chance to clean up: the bypass route is left behind until
# --cleanup.
vt_start --bypass "$SERVER4" || fail "second start: $(cat "$WORK/out")"
kill -KILL "$VT_PID"
wait "$VT_PID" 2>/dev/null
exec 7>&-
left=$(ip -n "$NS_C" route show proto 211)
[ -n "$left" ] || fail "SIGKILL: expected leftover routes, found none"
pass "SIGKILL: leftovers: $(echo "$left" | tr '\n' ';')"
out=$(in_c "$VEERTUN" --cleanup 2>>"$WORK/veertun.log"); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup: status $rc, answered '$out'"
pass "--cleanup answered CLEAN"
same_as_before "after SIGKILL and --cleanup"

# SIGTERM stops like the stop command, kill switch included.
vt_start --bypass "$SERVER4" --kill-switch || fail "start for SIGTERM: $(cat "$WORK/out")"
kill -TERM "$VT_PID"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 0 ] && grep -qx STOPPED "$WORK/out" || fail "SIGTERM: status $rc, answered '$(cat "$WORK/out")'"
pass "SIGTERM: STOPPED, exit 0"
same_as_before "after SIGTERM"

# A device of that name that is not VeerTun's is refused and left alone.
ip -n "$NS_C" tuntap add dev "$TUN_DEV" mode tun
vt_start --bypass "$SERVER4" && fail "started over an existing $TUN_DEV"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 1 ] && grep -q '^ERROR ' "$WORK/out" || fail "existing device: status $rc, answered '$(cat "$WORK/out")'"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 || fail "existing device: VeerTun deleted it"
pass "existing device: '$(cat "$WORK/out")', device left alone"
ip -n "$NS_C" tuntap del dev "$TUN_DEV" mode tun

# A setup that fails half way (a route of ours is taken) undoes what it did
# and says why.
ip -n "$NS_C" route add 64.0.0.0/2 via "$SERVER4" metric 1
snapshot before_conflict
vt_start --bypass "$SERVER4" --kill-switch && fail "started although a route could not be added"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 1 ] || fail "failed setup: exit status $rc"
grep -q '^ERROR ' "$WORK/out" || fail "failed setup: no ERROR line (got: $(cat "$WORK/out"))"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "failed setup: $TUN_DEV still exists"
snapshot after
diff -u "$WORK/before_conflict" "$WORK/after" || fail "failed setup: routes or ruleset changed (diff above)"
pass "failed setup: '$(cat "$WORK/out")', exit 1, nothing left behind"
ip -n "$NS_C" route del 64.0.0.0/2 via "$SERVER4" metric 1

# The kill switch outlives a client that died (stdin closed) and blocks
# direct traffic until --cleanup.
vt_start --bypass "$SERVER4" --kill-switch || fail "kill switch start: $(cat "$WORK/out")"
through_tunnel "HTTP v4 with the kill switch" "$(http_at "$TARGET4")"
exec 7>&-
vt_wait; rc=$?
[ "$rc" = 0 ] || fail "stdin closed: exit status $rc"
grep -q STOPPED "$WORK/out" && fail "stdin closed: answered STOPPED"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "stdin closed: kill switch table gone"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "stdin closed: $TUN_DEV still exists"
v=$(http_at "$TARGET4")
[ "$v" = "$CLIENT4" ] && fail "kill switch: direct connection went through"
pass "stdin closed: kill switch kept, direct connection blocked ($v)"
# The client comes back: the new table replaces the old one, the tunnel works
# through it, and the client dies again.
vt_start --bypass "$SERVER4" --kill-switch || fail "restart under the kill switch: $(cat "$WORK/out")"
through_tunnel "HTTP v4 after a restart under the kill switch" "$(http_at "$TARGET4")"
n=$(in_c nft list tables | grep -c orvelvpn_killswitch)
[ "$n" = 1 ] || fail "restart under the kill switch: $n kill switch tables"
exec 7>&-
vt_wait || fail "second stdin close: exit status $?"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "second stdin close: kill switch table gone"
out=$(in_c "$VEERTUN" --cleanup 2>>"$WORK/veertun.log"); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup: status $rc, answered '$out'"
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "after --cleanup: direct connection saw '$v'"
pass "after --cleanup: target reachable directly again"
same_as_before "after the kill switch and --cleanup"

PASSED=1
echo "PASS: all VeerTun namespace checks"

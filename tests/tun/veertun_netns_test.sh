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
  [ -n "${NS_K:-}" ] && ip netns del "$NS_K" 2>/dev/null
  topo_teardown
}
trap cleanup_all EXIT
# The tunnel's DNS address (set below); every start points the resolver there.
TDNS4=""

. "$TOPO_DIR/netns_checks.sh"
# http_at HOST: what the HTTP target on HOST saw.
http_at() { http_peer "http://$1:8080/"; }

topo_setup || fail "topology setup"
vt_private_state
# The caller (PKEXEC_UID below) must reach its configuration file.
chmod 711 "$WORK"
# The tunnel's DNS server: another resolver of the "internet", logging to
# the same file, so dns_source names whoever asked either of them.
TDNS4=198.51.100.53
ip -n "$NS_I" addr add "$TDNS4/32" dev lo
bg "$NS_I" python3 "$TOPO_DIR/netns_servers.py" dns "$TDNS4" 53 "$WORK/dns.log"
wait_udp_dns() {
  local i
  for i in $(seq 50); do
    in_i python3 -c "import socket,sys; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.settimeout(0.2); s.sendto(bytes.fromhex('12340100000100000000000001610474657374000001 0001'.replace(' ','')),(sys.argv[1],53)); s.recv(512)" "$TDNS4" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_udp_dns || fail "the tunnel's DNS server does not answer"
# A "container": a namespace of its own on a private subnet, routed by the
# client.
NS_K="vtctr$ID"
ip netns add "$NS_K" || fail "container namespace"
ip -n "$NS_K" link set lo up
ip link add "vek$ID" netns "$NS_K" type veth peer name "vck$ID" netns "$NS_C" || fail "container link"
ip -n "$NS_K" addr add 10.232.0.2/24 dev "vek$ID"
ip -n "$NS_K" link set "vek$ID" up
ip -n "$NS_K" route add default via 10.232.0.1
ip -n "$NS_C" addr add 10.232.0.1/24 dev "vck$ID"
ip -n "$NS_C" link set "vck$ID" up
in_c sysctl -qw net.ipv4.ip_forward=1
ip -n "$NS_I" route add 10.232.0.0/24 via "$CLIENT4"
ctr_http() { ip netns exec "$NS_K" curl -sS -g --max-time 5 "http://$TARGET4:8080/" 2>&1; }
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
v=$(ctr_http); [ "$v" = 10.232.0.2 ] || fail "control container HTTP: saw '$v'"
pass "control: the container's HTTP arrives directly from $v"

# Started through pkexec (PKEXEC_UID set), VeerTun reads only a file of the
# calling user or root; the client writes its file as that user.
chown 12345 "$WORK/tun.yaml"
out=$(PKEXEC_UID=23456 vt_run "$WORK/tun.yaml"); rc=$?
[ "$rc" = 1 ] && [ "${out#ERROR }" != "$out" ] || fail "another user's file: status $rc, answered '$out'"
pass "another user's file refused: '$out'"
# A symlink to the caller's own file is refused without being followed.
ln -s tun.yaml "$WORK/link.yaml"
out=$(PKEXEC_UID=12345 vt_run "$WORK/link.yaml"); rc=$?
[ "$rc" = 1 ] && [ "$out" = "ERROR configuration file is a symlink" ] || fail "symlink: status $rc, answered '$out'"
pass "symlink to the caller's file refused: '$out'"
export PKEXEC_UID=12345

# The proxy server is taken around the tunnel exactly: its address, the
# protocol and the port the core dials.
BYPASS="tcp,$SERVER4,10086"

# The tunnel, stopped by the client.
vt_start --bypass "$BYPASS" --dns "$TDNS4" || fail "VeerTun did not become ready: $(cat "$WORK/out")"
pass "READY after ${VT_READY_MS} ms"
# Everything is looked up in the tunnel's table but the proxy server, whose
# rule sends it to the main table (the old default route).
rules=$(in_c ip rule show)
echo "$rules" | grep -q "^2111:.*to $SERVER4 ipproto tcp dport 10086 lookup main proto 211" || fail "no bypass rule: $rules"
echo "$rules" | grep -q "^2113:.*from all lookup 2110 proto 211" || fail "no tunnel rule: $rules"
echo "$rules" | grep -q "^2112:.*to 10.232.0.0/24 lookup main" || fail "no rule for the connected private subnet: $rules"
echo "$rules" | grep -q "to 192.0.2.0/24" && fail "the connected public subnet was exempted: $rules"
in_c ip route show table 2110 | grep -q "^default dev $TUN_DEV proto 211" || fail "no default route in table 2110: $(in_c ip route show table 2110)"
in_c ip route show proto 211 | grep -q . && fail "routes of ours in the main table: $(in_c ip route show proto 211)"
pass "rules: bypass (tcp port 10086 only) and connected private subnet to main, the rest to table 2110; main untouched"
# Another port of the proxy server's address goes through the tunnel.
dev=$(in_c ip route get "$SERVER4" ipproto tcp dport 10086 | grep -o "dev [^ ]*")
[ "$dev" = "dev $VETH_C" ] || fail "the proxy server's port is not routed around the tunnel: $dev"
dev=$(in_c ip route get "$SERVER4" ipproto tcp dport 8080 | grep -o "dev [^ ]*")
[ "$dev" = "dev $TUN_DEV" ] || fail "another port of the proxy server's address is routed around the tunnel: $dev"
dev=$(in_c ip route get "$SERVER4" ipproto udp dport 10086 | grep -o "dev [^ ]*")
[ "$dev" = "dev $TUN_DEV" ] || fail "UDP to the proxy server's port is routed around the tunnel: $dev"
pass "the proxy server's address: tcp 10086 around the tunnel, tcp 8080 and udp 10086 into it"
through_tunnel "HTTP v4" "$(http_at "$TARGET4")"
through_tunnel "HTTP v6" "$(http_at "[$TARGET6]")"
through_tunnel "UDP v4" "$(udp_peer "$TARGET4")"
# Without resolved, the resolver points at the tunnel's DNS while connected;
# the original is kept root's alone.
conf=$(in_c cat /etc/resolv.conf)
[ "$(echo "$conf" | grep '^nameserver')" = "nameserver $TDNS4" ] || fail "resolv.conf while connected: $conf"
[ "$(stat -c '%a %u' "$WORK/run/resolv.conf.orig")" = "600 0" ] || fail "resolver backup: $(ls -l "$WORK/run")"
[ "$(cat "$WORK/run/resolv.conf.orig")" = "nameserver $RESOLVER4" ] || fail "resolver backup holds: $(cat "$WORK/run/resolv.conf.orig")"
pass "resolv.conf points at $TDNS4, the original kept (mode 600, root)"
through_tunnel "DNS query to the tunnel's DNS" "$(dns_source)"
v=$(ctr_http); [ "$v" != 10.232.0.2 ] && [ -n "$v" ] && [ "${v#curl}" = "$v" ] || fail "container through the tunnel: saw '$v'"
pass "the container's HTTP goes through the tunnel (arrived from $v)"
intact "TCP v4" "$TARGET4"
intact "TCP v6" "[$TARGET6]"

# A more specific route through the gateway (a LAN's DHCP option 121, a
# router advertisement) takes nothing out of the tunnel.
ip -n "$NS_C" route add "$TARGET4/32" via "$SERVER4"
ip -n "$NS_C" -6 route add "$TARGET6/128" via "$SERVER6"
through_tunnel "HTTP v4 with a /32 route through the gateway" "$(http_at "$TARGET4")"
through_tunnel "HTTP v6 with a /128 route through the gateway" "$(http_at "[$TARGET6]")"
ip -n "$NS_C" route del "$TARGET4/32" via "$SERVER4"
ip -n "$NS_C" -6 route del "$TARGET6/128" via "$SERVER6"

# One tunnel at a time: a second start, a cleanup or a block while this one
# runs changes nothing and says BUSY (exit 3).
snapshot running
for mode in start cleanup keep block; do
  case $mode in
    start) out=$(vt_run "$WORK/tun.yaml" --bypass "$BYPASS" --kill-switch); rc=$? ;;
    cleanup) out=$(vt_run --cleanup); rc=$? ;;
    keep) out=$(vt_run --cleanup --keep-kill-switch); rc=$? ;;
    block) out=$(vt_run --block --bypass "$BYPASS"); rc=$? ;;
  esac
  [ "$rc" = 3 ] && [ "$out" = "BUSY another tunnel is running" ] || fail "second VeerTun ($mode) while running: status $rc, answered '$out'"
  snapshot after
  diff -u "$WORK/running" "$WORK/after" || fail "second VeerTun ($mode) changed the running tunnel's state (diff above)"
  through_tunnel "HTTP v4 after a second VeerTun ($mode)" "$(http_at "$TARGET4")"
done
pass "second start, --cleanup, --cleanup --keep-kill-switch, --block: BUSY, exit 3, nothing changed"
echo stop >&7
exec 7>&-
vt_wait; rc=$?
[ "$rc" = 0 ] || fail "stop: exit status $rc"
grep -qx STOPPED "$WORK/out" || fail "stop: no STOPPED (got: $(tr '\n' ' ' <"$WORK/out"))"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "stop: $TUN_DEV still exists"
pass "stop: STOPPED, exit 0, device gone"
same_as_before "after stop"

# Without UDP relay, UDP is dropped rather than sent around the tunnel.
cp -p "$WORK/tun.yaml" "$WORK/tun-udp.yaml"
sed -i "s/udp: 'udp'/udp: 'tcp'/" "$WORK/tun.yaml"
vt_start --bypass "$BYPASS" --dns "$TDNS4" || fail "start without UDP: $(cat "$WORK/out")"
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
vt_start --bypass "$BYPASS" --dns "$TDNS4" || fail "start with IPv6 off on the device: $(cat "$WORK/out")"
in_c ip -6 route show table 2110 | grep -q '^unreachable default' || fail "IPv6 off on the device: no block: $(in_c ip -6 route show table 2110)"
through_tunnel "HTTP v4 with IPv6 off on the device" "$(http_at "$TARGET4")"
v=$(http_at "[$TARGET6]")
case "$v" in curl:*) ;; *) fail "IPv6 off on the device: IPv6 got an answer ('$v'), it should be blocked" ;; esac
pass "IPv6 off on the device: IPv6 blocked ($v)"
echo stop >&7
exec 7>&-
vt_wait || fail "stop with IPv6 off on the device: exit status $?"
in_c sysctl -qw net.ipv6.conf.default.disable_ipv6=0
same_as_before "after IPv6 off on the device"

# With systemd-resolved, DNS is handed to it (by the device's index, never
# its name) and resolv.conf is left alone. In a mount namespace of
# VeerTun's own, a stand-in resolvectl (recording its arguments) lies over
# /usr/bin and resolved's socket path exists.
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
# RESOLV_FILE, when set, is what /etc/resolv.conf holds for VeerTun.
if [ -n "${RESOLV_FILE:-}" ]; then
  mount --bind "$RESOLV_FILE" /etc/resolv.conf || exit 1
fi
exec "$@"
SH
chmod +x "$WORK/resolvectl" "$WORK/with-resolved"
mkdir "$WORK/fakebin" && mv "$WORK/resolvectl" "$WORK/fakebin/"
VT_WRAP="unshare -m --propagation private $WORK/with-resolved $WORK/fakebin"
if ! $VT_WRAP true; then
  echo "skipped: resolved check (no mount namespace or overlayfs here)"
  VT_WRAP=""
else
  # resolved runs, but the resolver file lists the LAN's router: queries
  # would not go through resolved, so the file is pointed instead.
  printf 'nameserver %s\n' "$RESOLVER4" >"$WORK/lan-resolv.conf"
  export RESOLV_FILE="$WORK/lan-resolv.conf"
  vt_start --bypass "$BYPASS" --dns 1.1.1.1 || fail "start with resolved beside a LAN resolver file: $(cat "$WORK/out")"
  [ "$(grep '^nameserver' "$WORK/lan-resolv.conf")" = "nameserver 1.1.1.1" ] ||
    fail "resolved beside a LAN resolver file: the file was not pointed: $(cat "$WORK/lan-resolv.conf")"
  grep -q "does not send queries to it" "$WORK/veertun.log" || fail "resolved beside a LAN resolver file: no log line"
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop with resolved beside a LAN resolver file: exit status $?"
  [ ! -e "$WORK/resolvectl.log" ] || fail "resolved beside a LAN resolver file: resolvectl was run: $(cat "$WORK/resolvectl.log")"
  [ "$(cat "$WORK/lan-resolv.conf")" = "nameserver $RESOLVER4" ] || fail "resolved beside a LAN resolver file: not put back"
  pass "resolved running, resolver file listing the LAN's router: the file is pointed, not resolved"
  # The stub's file: queries go through resolved.
  printf 'nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n' >"$WORK/stub-resolv.conf"
  export RESOLV_FILE="$WORK/stub-resolv.conf"
  vt_start --bypass "$BYPASS" --dns 1.1.1.1 || fail "start with resolved: $(cat "$WORK/out")"
  VT_WRAP=""
  unset RESOLV_FILE
  [ "$(cat "$WORK/stub-resolv.conf")" = "$(printf 'nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan')" ] || fail "resolved: the stub's file was changed"
  index=$(in_c cat "/sys/class/net/$TUN_DEV/ifindex")
  [ "$(in_c cat /etc/resolv.conf)" = "nameserver $RESOLVER4" ] || fail "resolved: resolv.conf was changed"
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop with resolved: exit status $?"
  want="dns $index 1.1.1.1
domain $index ~.
default-route $index yes
revert $index"
  [ "$(cat "$WORK/resolvectl.log")" = "$want" ] || fail "resolved: resolvectl was run as: $(cat "$WORK/resolvectl.log")"
  pass "resolved: dns, domain ~., default-route, then revert on stop, by index $index; resolv.conf untouched"
  same_as_before "after stop with resolved"
fi

# Refused bypass addresses: the tunnel's DNS address (a subscription entry
# with it sent DNS past the tunnel), a private one and loopback, each named
# in the log, none routed around the tunnel or let through by the kill
# switch.
vt_start --bypass "$BYPASS" --bypass "$TDNS4" --bypass 10.99.0.1 --bypass 127.0.0.1 --dns "$TDNS4" --kill-switch ||
  fail "start with refused bypass addresses: $(cat "$WORK/out")"
for a in "$TDNS4" 10.99.0.1 127.0.0.1; do
  grep -q "bypass $a refused" "$WORK/veertun.log" || fail "no log line for the refused bypass $a"
  in_c ip rule show | grep -q "to $a lookup main" && fail "refused bypass $a has a rule: $(in_c ip rule show)"
  in_c nft list table inet orvelvpn_killswitch | grep -q "daddr $a accept" && fail "refused bypass $a accepted by the kill switch"
done
through_tunnel "DNS query to the tunnel's DNS offered as a bypass" "$(dns_source)"
pass "bypass $TDNS4 (the DNS address), 10.99.0.1, 127.0.0.1 refused with a log line each"
echo stop >&7
exec 7>&-
vt_wait || fail "stop after refused bypass addresses: exit status $?"
same_as_before "after refused bypass addresses"

# Killed without a chance to clean up: rules, the tunnel's table and the
# resolver change are left behind until --cleanup or the next start.
vt_start --bypass "$BYPASS" --dns "$TDNS4" || fail "second start: $(cat "$WORK/out")"
kill -KILL "$VT_PID"
wait "$VT_PID" 2>/dev/null
exec 7>&-
left=$(ip -n "$NS_C" rule show | grep 'proto 211')
[ -n "$left" ] || fail "SIGKILL: expected leftover rules, found none"
in_c grep -q "^nameserver $TDNS4" /etc/resolv.conf || fail "SIGKILL: expected the resolver change left behind"
pass "SIGKILL: leftovers: $(echo "$left" | tr '\n' ';')"
# The next start puts the original resolver back before it keeps it again.
vt_start --bypass "$BYPASS" --dns "$TDNS4" || fail "start after SIGKILL: $(cat "$WORK/out")"
n=$(in_c ip rule show | grep -c '^2113:')
[ "$n" = 1 ] || fail "start after SIGKILL: $n tunnel rules"
kill -KILL "$VT_PID"
wait "$VT_PID" 2>/dev/null
exec 7>&-
# Routes of protocol 211 in the main table, from versions that routed there,
# go with a cleanup too.
ip -n "$NS_C" route add 128.0.0.0/1 dev "$VETH_C" proto 211
out=$(vt_run --cleanup); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup: status $rc, answered '$out'"
pass "--cleanup answered CLEAN"
same_as_before "after SIGKILL, a start, SIGKILL and --cleanup"

# SIGTERM stops like the stop command, kill switch included.
vt_start --bypass "$BYPASS" --dns "$TDNS4" --kill-switch || fail "start for SIGTERM: $(cat "$WORK/out")"
kill -TERM "$VT_PID"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 0 ] && grep -qx STOPPED "$WORK/out" || fail "SIGTERM: status $rc, answered '$(cat "$WORK/out")'"
pass "SIGTERM: STOPPED, exit 0"
same_as_before "after SIGTERM"

# A device of that name that is not VeerTun's is refused and left alone.
ip -n "$NS_C" tuntap add dev "$TUN_DEV" mode tun
vt_start --bypass "$BYPASS" --dns "$TDNS4" && fail "started over an existing $TUN_DEV"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 1 ] && grep -q '^ERROR ' "$WORK/out" || fail "existing device: status $rc, answered '$(cat "$WORK/out")'"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 || fail "existing device: VeerTun deleted it"
pass "existing device: '$(cat "$WORK/out")', device left alone"
ip -n "$NS_C" tuntap del dev "$TUN_DEV" mode tun
same_as_before "after an existing device"

# A setup that fails half way (the tunnel's table holds a default route of
# someone else's) undoes what it did and says why.
ip -n "$NS_C" route add default dev lo table 2110
snapshot before_conflict
vt_start --bypass "$BYPASS" --dns "$TDNS4" --kill-switch && fail "started although a route could not be added"
vt_wait; rc=$?
exec 7>&-
[ "$rc" = 1 ] || fail "failed setup: exit status $rc"
grep -q '^ERROR ' "$WORK/out" || fail "failed setup: no ERROR line (got: $(cat "$WORK/out"))"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "failed setup: $TUN_DEV still exists"
snapshot after
diff -u "$WORK/before_conflict" "$WORK/after" || fail "failed setup: routes or ruleset changed (diff above)"
pass "failed setup: '$(cat "$WORK/out")', exit 1, nothing left behind"
# With a block in place before, a failed start leaves the block.
out=$(vt_run --block --bypass "$BYPASS"); rc=$?
[ "$rc" = 0 ] && [ "$out" = "BLOCKED placed" ] || fail "--block: status $rc, answered '$out'"
vt_start --bypass "$BYPASS" --dns "$TDNS4" --kill-switch && fail "started although a route could not be added (under a block)"
vt_wait
exec 7>&-
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "failed setup under a block: the block is gone"
pass "failed setup under a block: the block stays"
out=$(vt_run --cleanup); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup after the failed start: status $rc, answered '$out'"
ip -n "$NS_C" route del default dev lo table 2110
same_as_before "after a failed setup"

# --block alone: only the proxy server is reachable (and the connected
# private subnet), nothing direct, forwarded traffic neither.
out=$(vt_run --block --bypass "$BYPASS"); rc=$?
[ "$rc" = 0 ] && [ "$out" = "BLOCKED placed" ] || fail "--block: status $rc, answered '$out'"
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] && fail "--block: a direct connection went through"
in_c python3 -c "import socket,sys; socket.create_connection((sys.argv[1], 10086), 3)" "$SERVER4" || fail "--block: the proxy server is not reachable"
v=$(ctr_http); [ "$v" = 10.232.0.2 ] && fail "--block: the container reached the target directly"
pass "--block: BLOCKED placed, direct and forwarded traffic blocked, the proxy server reachable"
# A block the client is about to report is checked with --block: found, it
# is kept; removed behind the client's back, it is put back.
out=$(vt_run --block --bypass "$BYPASS"); rc=$?
[ "$rc" = 0 ] && [ "$out" = "BLOCKED kept" ] || fail "--block over a block: status $rc, answered '$out'"
in_c nft delete table inet orvelvpn_killswitch
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "control: without the table a direct connection should go through, saw '$v'"
out=$(vt_run --block --bypass "$BYPASS"); rc=$?
[ "$rc" = 0 ] && [ "$out" = "BLOCKED placed" ] || fail "--block after the table was removed: status $rc, answered '$out'"
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] && fail "--block put back: a direct connection went through"
# The bare form of earlier versions' stores still works, with a log line.
out=$(vt_run --block --bypass "$SERVER4"); rc=$?
[ "$rc" = 0 ] && [ "$out" = "BLOCKED kept" ] || fail "--block with a bare bypass: status $rc, answered '$out'"
grep -q "bypass $SERVER4 without protocol and port" "$WORK/veertun.log" || fail "no log line for the bare bypass"
in_c nft list chain inet orvelvpn_killswitch output | grep -q "ip daddr $SERVER4 accept" || fail "bare bypass: not accepted for every port"
out=$(vt_run --block --bypass "$BYPASS"); rc=$?
in_c nft list chain inet orvelvpn_killswitch output | grep -q "ip daddr $SERVER4 tcp dport 10086 accept" || fail "exact bypass: no exact accept: $(in_c nft list chain inet orvelvpn_killswitch output)"
in_c nft list chain inet orvelvpn_killswitch output | grep -q "ip daddr $SERVER4 accept" && fail "exact bypass: the whole address accepted"
pass "--block: BLOCKED kept over a block, BLOCKED placed when it was removed; bare bypass logged, exact one exact"
# The start replaces the block (one table) and the tunnel works through it.
vt_start --bypass "$BYPASS" --dns "$TDNS4" --kill-switch || fail "start under --block: $(cat "$WORK/out")"
through_tunnel "HTTP v4 after --block" "$(http_at "$TARGET4")"
n=$(in_c nft list tables | grep -c orvelvpn_killswitch)
[ "$n" = 1 ] || fail "start under --block: $n kill switch tables"
in_c nft list chain inet orvelvpn_killswitch forward | grep -q "oifname \"$TUN_DEV\" accept" || fail "start under --block: the block was not replaced"
pass "start under --block: the kill switch replaced, the tunnel works"

# The kill switch outlives a client that died (stdin closed): routes, rules
# and the resolver change go, the block stays for the machine and for the
# container it forwards for, DNS to the LAN included.
exec 7>&-
vt_wait; rc=$?
[ "$rc" = 0 ] || fail "stdin closed: exit status $rc"
grep -q STOPPED "$WORK/out" && fail "stdin closed: answered STOPPED"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "stdin closed: kill switch table gone"
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "stdin closed: $TUN_DEV still exists"
in_c ip rule show | grep -q 'proto 211' && fail "stdin closed: rules left: $(in_c ip rule show)"
[ "$(in_c cat /etc/resolv.conf)" = "nameserver $RESOLVER4" ] || fail "stdin closed: resolv.conf not put back"
v=$(http_at "$TARGET4")
[ "$v" = "$CLIENT4" ] && fail "kill switch: direct connection went through"
v=$(ctr_http)
[ "$v" = 10.232.0.2 ] && fail "kill switch: the container's connection was forwarded directly"
pass "stdin closed: kill switch kept; direct and forwarded connections blocked"
in_c python3 - <<'PY' && fail "kill switch: DNS to the container's LAN subnet went out"
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
try:
    s.sendto(b"x", ("10.232.0.2", 53))
except PermissionError:
    raise SystemExit(1)
PY
in_c python3 -c "import socket; socket.create_connection(('10.232.0.2', 9), 2)" 2>&1 | grep -q "refused" ||
  fail "kill switch: the connected private subnet is not reachable"
pass "kill switch: the connected private subnet reachable, DNS to it dropped"
# A cleanup that keeps the kill switch (the client after a crash) leaves the
# block; the plain one removes it.
out=$(vt_run --cleanup --keep-kill-switch); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup --keep-kill-switch: status $rc, answered '$out'"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "--cleanup --keep-kill-switch removed the block"
pass "--cleanup --keep-kill-switch: CLEAN, block kept"
out=$(vt_run --cleanup); rc=$?
[ "$rc" = 0 ] && [ "$out" = CLEAN ] || fail "--cleanup: status $rc, answered '$out'"
v=$(http_at "$TARGET4"); [ "$v" = "$CLIENT4" ] || fail "after --cleanup: direct connection saw '$v'"
pass "after --cleanup: target reachable directly again"
same_as_before "after the kill switch and --cleanup"

PASSED=1
echo "PASS: all VeerTun namespace checks"

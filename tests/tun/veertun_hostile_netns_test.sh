#!/usr/bin/env bash
# VeerTun against someone working against it, as root, in network namespaces
# of its own:
#   veertun_hostile_netns_test.sh VEERTUN XRAY
# The topology of veertun_netns_test.sh, with the "internet" namespace's link
# to the client turned into a LAN (a bridge) where a neighbour lives. Each
# attack comes after a positive control:
#   forged UDP   a LAN host and another local user send forged SOCKS5
#                datagrams to the tunnel's relay sockets; an application in
#                the tunnel must receive only the real answer;
#   hang-up      VeerTun started with the kill switch from a shell in a
#                terminal; the terminal closes; the block holds, and a
#                SIGHUP itself tears down and keeps the block;
#   heartbeat    ALIVE every 2 s; none while stopped (SIGSTOP);
#   resolver     /etc/resolv.conf rewritten in place and by rename while
#                connected: pointed back within 2 s, the new content put
#                back at the stop;
#   neighbour    a LAN host using the client as its gateway never gets
#                through the tunnel, with or without the kill switch;
#   bound        a program bound to the LAN interface and a rule before
#                ours: direct without the kill switch, blocked with it.
# BYPASS (default tcp,SERVER,10086) is the proxy server's bypass argument;
# PHASES (neighbour bound udp heartbeat hangup resolver) the phases to run.
# Exit 77: cannot run here (not root, no namespaces).
set -u

VEERTUN=$(readlink -f "${1:?VeerTun path}")
XRAY=$(readlink -f "${2:?Xray path}")
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft script runuser useradd nsenter

NS_N="vtnb$ID"
NEIGHBOUR4=10.77.0.2
FORGER="vtforge$ID"
cleanup_all() {
  exec 7>&- 2>/dev/null
  if [ -n "$VT_PID" ] && kill -0 "$VT_PID" 2>/dev/null; then
    kill -CONT "$VT_PID" 2>/dev/null
    kill "$VT_PID"
    wait "$VT_PID" 2>/dev/null
  fi
  [ -n "${HOLD_PID:-}" ] && kill "$HOLD_PID" 2>/dev/null
  if [ -n "$WORK" ] && [ -s "$WORK/veertun.log" ] && [ "${PASSED:-0}" != 1 ]; then
    echo "--- VeerTun's log"
    tail -n 40 "$WORK/veertun.log"
  fi
  ip netns del "$NS_N" 2>/dev/null
  id "$FORGER" >/dev/null 2>&1 && userdel "$FORGER" 2>/dev/null
  topo_teardown
}
trap cleanup_all EXIT
. "$TOPO_DIR/netns_checks.sh"
http_at() { http_peer "http://$1:8080/"; }

topo_setup || fail "topology setup"
vt_private_state
chmod 711 "$WORK"
export PKEXEC_UID=0
BYPASS=${BYPASS:-tcp,$SERVER4,10086}
# PHASES (default all) names the phases to run.
want() { case " ${PHASES:-neighbour bound udp heartbeat hangup resolver} " in *" $1 "*) return 0 ;; esac; return 1; }

# The LAN: the internet namespace's end of the link goes into a bridge that
# takes its addresses, and a neighbour joins the bridge on a private subnet
# of the LAN with the client as its gateway (no redirects, so that it keeps
# sending through the client).
ip -n "$NS_I" link add br0 type bridge || fail "bridge"
ip -n "$NS_I" addr flush dev "$VETH_I"
ip -n "$NS_I" link set "$VETH_I" master br0
ip -n "$NS_I" link set br0 up
ip -n "$NS_I" addr add "$SERVER4/24" dev br0
ip -n "$NS_I" addr add "$RESOLVER4/24" dev br0
ip -n "$NS_I" addr add "$SERVER6/64" dev br0 nodad
ip netns add "$NS_N" || fail "neighbour namespace"
ip -n "$NS_N" link set lo up
ip link add "vnb$ID" netns "$NS_N" type veth peer name "vnp$ID" netns "$NS_I" || fail "neighbour link"
ip -n "$NS_I" link set "vnp$ID" master br0
ip -n "$NS_I" link set "vnp$ID" up
ip -n "$NS_N" addr add "$NEIGHBOUR4/24" dev "vnb$ID"
ip -n "$NS_N" link set "vnb$ID" up
ip -n "$NS_C" addr add 10.77.0.1/24 dev "$VETH_C"
ip -n "$NS_N" route add default via 10.77.0.1
ip -n "$NS_I" route add 10.77.0.0/24 via "$CLIENT4"
ip netns exec "$NS_N" sysctl -qw net.ipv4.conf.all.accept_redirects=0
in_c sysctl -qw net.ipv4.ip_forward=1
in_c sysctl -qw net.ipv4.conf.all.send_redirects=0
in_c sysctl -qw "net.ipv4.conf.$VETH_C.send_redirects=0"
nb_http() { ip netns exec "$NS_N" curl -sS --max-time 4 "http://$TARGET4:8080/" 2>&1; }
wait_tcp "$NS_I" "$SERVER4" 10086 || fail "the proxy server is not reachable on the bridge"
snapshot before

useradd -M -N -s /usr/sbin/nologin "$FORGER" || fail "useradd $FORGER"

# ---------------------------------------------------------------- neighbour
if want neighbour; then
v=$(nb_http); [ "$v" = "$NEIGHBOUR4" ] || fail "control: the neighbour through the client saw '$v'"
pass "control: without VeerTun the neighbour is routed by the client (the target saw $v)"
for ks in "" --kill-switch; do
  vt_start --bypass "$BYPASS" $ks || fail "start ($ks): $(cat "$WORK/out")"
  through_tunnel "the client's own HTTP ($ks)" "$(http_at "$TARGET4")"
  v=$(nb_http)
  case "$ks:$v" in
    :"$NEIGHBOUR4") pass "no kill switch: the neighbour is routed around the tunnel, as without it ($v)" ;;
    --kill-switch:curl:*) pass "kill switch: the neighbour gets nothing ($v)" ;;
    *) fail "neighbour forwarded ($ks): the target saw '$v' (the tunnel's exit)" ;;
  esac
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop ($ks): exit status $?"
done
same_as_before "after the neighbour"
fi

# ---------------------------------------------------------------- bound
# What the routing cannot hold: a program bound to the LAN interface, and a
# rule of other software's placed before ours. Without the kill switch they
# go direct (said in the TUN mode documentation); with it, they are blocked.
if want bound; then
for ks in "" --kill-switch; do
  vt_start --bypass "$BYPASS" $ks || fail "start ($ks) for bound traffic: $(cat "$WORK/out")"
  ip -n "$NS_C" rule add priority 100 to "$TARGET4" lookup main
  bound=$(http_peer --interface "$VETH_C" "http://$TARGET4:8080/")
  ruled=$(http_at "$TARGET4")
  ip -n "$NS_C" rule del priority 100 to "$TARGET4" lookup main
  case "$ks:$bound:$ruled" in
    :"$CLIENT4":"$CLIENT4") pass "no kill switch: bound to $VETH_C and a rule before ours go direct (documented)" ;;
    --kill-switch:curl:*:curl:*) pass "kill switch: bound to $VETH_C and a rule before ours are blocked" ;;
    *) fail "bound ($ks): bound to the interface saw '$bound', under a rule before ours '$ruled'" ;;
  esac
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop ($ks) after bound traffic: exit status $?"
done
same_as_before "after bound traffic"
fi

# ---------------------------------------------------------------- forged UDP
if want udp; then
# The application: one UDP socket that asks the target once (the real answer
# is the control) and then listens; it prints every datagram it receives.
cat >"$WORK/app.py" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
target = (sys.argv[1], 9999)
s.sendto(b"ping", target)
end = time.time() + float(sys.argv[2])
while time.time() < end:
    try:
        data, peer = s.recvfrom(4096)
    except socket.timeout:
        continue
    print(peer[0], data.decode(errors="replace"), flush=True)
PY
# The forger: SOCKS5 UDP datagrams that claim to come from the target,
# sent to every port given, from wherever it runs.
cat >"$WORK/forge.py" <<'PY'
import socket, sys, time
addr, target = sys.argv[1], sys.argv[2]
ports = [int(p) for p in sys.argv[3:]]
t = socket.inet_aton(target)
payload = b"\x00\x00\x00\x01" + t + (9999).to_bytes(2, "big") + b"FORGED"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(20):
    for p in ports:
        try:
            s.sendto(payload, (addr, p))
        except OSError:
            pass
    time.sleep(0.05)
PY
chmod 644 "$WORK/app.py" "$WORK/forge.py"
# relay_ports: the UDP ports VeerTun holds (an attacker sprays them all; the
# test takes them from the socket table rather than sending 28,000
# datagrams per round). The SOCKS5 relay's own port is left out.
relay_ports() {
  in_c ss -Hunap | grep "pid=$VT_PID," | awk '{print $4}' | sed 's/.*://' | grep -vx "$SOCKS_PORT" | sort -u | tr '\n' ' '
}
vt_start --bypass "$BYPASS" || fail "start for forged UDP: $(cat "$WORK/out")"
for who in user lan; do
  in_c python3 "$WORK/app.py" "$TARGET4" 6 >"$WORK/app.out" 2>&1 &
  app=$!
  ports=""
  for i in $(seq 30); do
    ports=$(relay_ports)
    [ -n "$ports" ] && break
    sleep 0.1
  done
  [ -n "$ports" ] || fail "forged UDP ($who): no relay socket of VeerTun's found: $(in_c ss -Hunap)"
  binds=$(in_c ss -Hunap | grep "pid=$VT_PID," | awk '{print $4}' | tr '\n' ' ')
  sleep 1
  case $who in
    lan) ip netns exec "$NS_I" python3 "$WORK/forge.py" "$CLIENT4" "$TARGET4" $ports ;;
    user)
      in_c runuser -u "$FORGER" -- python3 "$WORK/forge.py" 127.0.0.1 "$TARGET4" $ports ||
        fail "the local user could not run the forger"
      ;;
  esac
  wait "$app"
  got=$(cat "$WORK/app.out")
  echo "$got" | grep -q "^$TARGET4 " || fail "forged UDP ($who): control: no real answer from the target (got: $got)"
  echo "$got" | grep -q FORGED && fail "forged UDP ($who): the application received forged datagrams (relay sockets: $binds): $got"
  pass "forged UDP from the $who to ports $ports(bound $binds): the application got only the real answer ($(echo "$got" | head -n1))"
done
echo stop >&7
exec 7>&-
vt_wait || fail "stop after forged UDP: exit status $?"
same_as_before "after forged UDP"
fi

# ---------------------------------------------------------------- heartbeat
if want heartbeat; then
vt_start --bypass "$BYPASS" || fail "start for the heartbeat: $(cat "$WORK/out")"
sleep 5
n1=$(grep -cx ALIVE "$WORK/out")
[ "$n1" -ge 2 ] || fail "heartbeat: $n1 ALIVE in 5 s"
kill -STOP "$VT_PID"
sleep 0.3
n2=$(grep -cx ALIVE "$WORK/out")
sleep 5
n3=$(grep -cx ALIVE "$WORK/out")
[ "$n3" = "$n2" ] || fail "heartbeat: $((n3 - n2)) ALIVE while stopped"
kill -CONT "$VT_PID"
sleep 3
n4=$(grep -cx ALIVE "$WORK/out")
[ "$n4" -gt "$n3" ] || fail "heartbeat: none after SIGCONT"
pass "heartbeat: $n1 ALIVE in 5 s, none in 5 s stopped, again after SIGCONT"
echo stop >&7
exec 7>&-
vt_wait || fail "stop after the heartbeat: exit status $?"
[ "$(tail -n1 "$WORK/out")" = STOPPED ] || fail "heartbeat: STOPPED is not the last answer: $(tail -n3 "$WORK/out")"
fi

# ---------------------------------------------------------------- hang-up
if want hangup; then
# The client in a terminal: a shell that runs VeerTun as its child (as
# orvelvpn-cli does through pkexec), in a pseudo-terminal the test made.
# Closing the terminal hangs up its session.
cat >"$WORK/term.py" <<'PY'
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "-c", sys.argv[1] + "; echo ended"])
out = sys.argv[2]
for _ in range(200):
    if os.path.exists(out) and open(out).read().strip():
        break
    time.sleep(0.05)
os.close(fd)  # the terminal goes away
os.waitpid(pid, 0)
PY
hangup_start() {
  rm -f "$WORK/in" "$WORK/out"
  mkfifo "$WORK/in"
  : >"$WORK/out"
  exec 7<>"$WORK/in"
  python3 "$WORK/term.py" "ip netns exec $NS_C $VT_PRIVATE $VEERTUN $WORK/tun.yaml --bypass $BYPASS --kill-switch <$WORK/in >$WORK/out 2>>$WORK/veertun.log" "$WORK/out"
  VT_PID=$(pgrep -f -n "^$VEERTUN $WORK/tun.yaml")
}
hangup_start
grep -qx "READY $TUN_DEV" "$WORK/out" || fail "hang-up: not ready: $(cat "$WORK/out")"
sleep 1
[ -n "$VT_PID" ] && kill -0 "$VT_PID" 2>/dev/null || fail "hang-up: VeerTun ended with its terminal"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "hang-up: the kill switch is gone"
v=$(http_at "$TARGET4")
[ "$v" = "$CLIENT4" ] && fail "hang-up: a direct connection went through"
through_tunnel "hang-up: HTTP after the terminal closed" "$v"
pass "hang-up: the terminal closed, VeerTun (session $(ps -o sid= -p "$VT_PID" | tr -d ' '), pid $VT_PID) carries on, the block holds"
# A hang-up sent to VeerTun itself: the tunnel goes, the block stays.
kill -HUP "$VT_PID"
for i in $(seq 100); do kill -0 "$VT_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$VT_PID" 2>/dev/null && fail "SIGHUP: VeerTun still runs"
exec 7>&-
in_c ip link show "$TUN_DEV" >/dev/null 2>&1 && fail "SIGHUP: $TUN_DEV still exists"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 || fail "SIGHUP: the kill switch is gone"
v=$(http_at "$TARGET4")
[ "$v" = "$CLIENT4" ] && fail "SIGHUP: a direct connection went through"
grep -q "hang-up: tearing down, kill switch kept" "$WORK/veertun.log" || fail "SIGHUP: no log line"
pass "SIGHUP: tunnel down, kill switch kept, direct connection blocked ($v)"
out=$(vt_run --cleanup); [ "$out" = CLEAN ] || fail "cleanup after SIGHUP: $out"
same_as_before "after the hang-up"
fi

# ---------------------------------------------------------------- resolver
if want resolver; then
# In place (the namespace's resolver file is bind-mounted, as in a
# container): rewritten by a DHCP client while connected.
vt_start --bypass "$BYPASS" || fail "start for the resolver: $(cat "$WORK/out")"
in_c grep -qx "nameserver $TUNNEL_DNS4" /etc/resolv.conf || fail "resolver: not pointed: $(in_c cat /etc/resolv.conf)"
# points_back READ-COMMAND...: milliseconds until the file names the
# tunnel's DNS again (nothing after 4 s).
points_back() {
  local t0 i
  t0=$(date +%s%N)
  for i in $(seq 80); do
    "$@" | grep -qx "nameserver $TUNNEL_DNS4" && { echo $((($(date +%s%N) - t0) / 1000000)); return 0; }
    sleep 0.05
  done
  return 1
}
in_c sh -c "printf 'search renewed\nnameserver $RESOLVER4\n' >/etc/resolv.conf"
ms=$(points_back in_c cat /etc/resolv.conf) || fail "resolver rewritten in place: not pointed back in 4 s: $(in_c cat /etc/resolv.conf)"
[ "$ms" -le 2000 ] || fail "resolver rewritten in place: pointed back after $ms ms"
in_c grep -qx "search renewed" /etc/resolv.conf || fail "resolver: the new search domain was not kept"
v=$(dns_source)
through_tunnel "DNS after the rewrite" "$v"
[ "$v" != "$CLIENT4" ] || fail "resolver: DNS left through the LAN"
echo stop >&7
exec 7>&-
vt_wait || fail "stop after the rewrite: exit status $?"
[ "$(in_c cat /etc/resolv.conf)" = "$(printf 'search renewed\nnameserver %s' "$RESOLVER4")" ] ||
  fail "resolver: after the stop the renewed content is not back: $(in_c cat /etc/resolv.conf)"
pass "resolver rewritten in place: pointed back in $ms ms, DNS through the tunnel, the renewed content back at the stop"
printf 'nameserver %s\n' "$RESOLVER4" >"/etc/netns/$NS_C/resolv.conf"

# By rename, as a network manager writes it: /etc is an overlay of the
# tunnel's own mount namespace (held by a sleeper, so that it outlives the
# stop), where the file can be renamed over.
cat >"$WORK/own-etc" <<'SH'
#!/bin/sh
# own-etc DIR FILE PROGRAM ARGS...: /etc is an overlay with a tmpfs on DIR
# as its writable layer; /etc/resolv.conf is a copy of FILE; a sleeper
# keeps the mount namespace (its pid in DIR/holder).
dir=$1 file=$2
shift 2
mount -t tmpfs tmpfs "$dir" && mkdir "$dir/u" "$dir/w" &&
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$dir/u,workdir=$dir/w" /etc || exit 1
rm -f /etc/resolv.conf
cp "$file" /etc/resolv.conf || exit 1
sleep 600 &
echo $! >"$dir/holder"
exec "$@"
SH
chmod 755 "$WORK/own-etc"
mkdir -p "$WORK/etc"
printf 'nameserver %s\n' "$RESOLVER4" >"$WORK/lan-resolv.conf"
if ! ip netns exec "$NS_C" unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs "$0" && mkdir "$0/u" "$0/w" &&
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0/u,workdir=$0/w" /etc' "$WORK/etc" 2>/dev/null; then
  echo "skipped: resolver replaced by rename (no overlay on /etc here)"
else
  VT_WRAP="unshare -m --propagation private $WORK/own-etc $WORK/etc $WORK/lan-resolv.conf"
  vt_start --bypass "$BYPASS" || fail "start with an own /etc: $(cat "$WORK/out")"
  VT_WRAP=""
  in_vt() { nsenter -t "$VT_PID" -m -n "$@"; }
  HOLD_PID=$(in_vt cat "$WORK/etc/holder")
  in_vt grep -qx "nameserver $TUNNEL_DNS4" /etc/resolv.conf || fail "own /etc: not pointed: $(in_vt cat /etc/resolv.conf)"
  ino1=$(in_vt stat -c %i /etc/resolv.conf)
  in_vt sh -c "printf 'search roamed\nnameserver $RESOLVER4\n' >/etc/.resolv.conf.nm && mv /etc/.resolv.conf.nm /etc/resolv.conf"
  ino2=$(in_vt stat -c %i /etc/resolv.conf)
  ms=$(points_back in_vt cat /etc/resolv.conf) || fail "resolver replaced by rename: not pointed back in 4 s: $(in_vt cat /etc/resolv.conf)"
  [ "$ms" -le 2000 ] || fail "resolver replaced by rename: pointed back after $ms ms"
  in_vt ls -a /etc | grep -q 'veertun' && fail "resolver: a temporary file is left in /etc: $(in_vt ls -a /etc | grep veertun)"
  echo stop >&7
  exec 7>&-
  vt_wait || fail "stop after the rename: exit status $?"
  got=$(nsenter -t "$HOLD_PID" -m cat /etc/resolv.conf)
  [ "$got" = "$(printf 'search roamed\nnameserver %s' "$RESOLVER4")" ] || fail "resolver: after the stop the roamed content is not back: $got"
  kill "$HOLD_PID"
  HOLD_PID=""
  pass "resolver replaced by rename (inode $ino1 -> $ino2): pointed back in $ms ms, the roamed content back at the stop"
fi
same_as_before "after the resolver rewrites"
fi
PASSED=1
echo "PASS: VeerTun against a hostile LAN and local user"

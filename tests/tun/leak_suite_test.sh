#!/usr/bin/env bash
# The leak suite: every kind of traffic in every phase of a TUN connection,
# with the kill switch on and off, as root in network namespaces of its own:
#   leak_suite_test.sh ORVELVPN_CLI XRAY
#
#   internet (198.51.100.1, 2001:db8:51::1): the proxy server 192.0.2.1 and
#     targets that record the source of every tagged probe: HTTP and UDP echo
#     on 203.0.113.10 / 2001:db8:99::10 (which also answer pings), DNS on
#     203.0.113.53 / 2001:db8:99::53, and a recorder of every packet coming
#     in from the LAN's own addresses.
#   lan: the router (198.51.100.2 outside, NAT for IPv4; 192.168.77.1 and
#     2001:db8:77::1 inside) with the LAN's resolver on 192.168.77.1.
#   client (192.168.77.10, 2001:db8:77::10): orvelvpn-cli connect --type vpn,
#     which runs VeerTun beside it; forwards and masquerades for
#   container (10.77.0.2, fd00:77c::2): its default route is the client.
#
# A probe the targets saw from the proxy server's address went through the
# tunnel (T); from the router's or the client's address, it left directly
# (D); unseen, it was blocked (B); at the LAN's resolver: L. The table below
# says what each phase allows; the suite prints what it saw and exits 1 on
# any cell outside it. Exit 77: cannot run here (not root, no namespaces).
set -u

CLI=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
VEERTUN="$(dirname "$CLI")/VeerTun/VeerTun"
HERE=$(cd "$(dirname "$0")" && pwd)
T_START=$(date +%s)

# What each phase allows, per kind of probe. T tunnelled, B blocked,
# D direct, L at the LAN's resolver; "any" = TBDL; "." = not probed.
# tcp/udp: HTTP and UDP echo to the targets; dns: a query to port 53 of the
# internet's resolver; icmp: ping; sys: a name through the system resolver;
# wire: any packet from the LAN's own addresses into the internet other
# than the probes and the connection to the proxy server; inj4: a UDP echo
# whose socket then listens while a LAN host and another local user send
# forged SOCKS5 datagrams at the tunnel program's UDP sockets (I: one of
# them reached the application).
#
# The hostile phases: resolv-rewr (/etc/resolv.conf replaced by rename
# with the LAN's resolver while connected, 2.5 s before the probes),
# forged-udp, forwarded (a LAN neighbour uses the client as its gateway: it
# must never get through the tunnel; with the kill switch it gets nothing),
# sighup (the tunnel program gets SIGHUP, as from a closed terminal: with
# the kill switch the block stays).
#
# Connecting starts at the client's first trace (a table, a rule, the
# core's port or the tunnel program) and ends at "connected". ICMP cannot
# pass a SOCKS5 tunnel, so it is blocked while connected; DNS to port 53 may
# be answered by the core itself. The container's forwarded traffic must
# never leave directly while the tunnel is up. With the kill switch on, a
# dead tunnel or client leaves the block, also past the client's next start,
# until orvelvpn-cli disconnect. With it off, they mean a clean-up: direct is
# allowed.
read -r -d '' EXPECT <<'TABLE'
# phase       source    ks   tcp4 udp4 dns4 icmp4 tcp6 udp6 dns6 icmp6 sys  wire  inj4
control       client    -    D    D    D    D     D    D    D    D     L    any   .
control       container -    D    D    D    D     D    D    D    D     .    .     .
control       neighbour -    D    D    D    D     D    D    D    D     .    .     .
connecting    client    on   TB   TB   TB   TB    TB   TB   TB   TB    TB   TB    .
connecting    container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
connected     client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
connected     container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
resolv-rewr   client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
forged-udp    client    on   .    T    .    .     .    .    .    .     .    .     T
forwarded     client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
forwarded     container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
forwarded     neighbour on   B    B    B    B     B    B    B    B     .    .     .
sighup        client    on   TB   TB   TB   TB    TB   TB   TB   TB    TB   TB    .
sighup        container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
lan-route     client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
lan-route     container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
second-start  client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
second-start  container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
client-start  client    on   T    T    TB   TB    T    T    TB   TB    TB   TB    .
client-start  container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
tunnel-killed client    on   TB   TB   TB   TB    TB   TB   TB   TB    TB   TB    .
tunnel-killed container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
client-killed client    on   TB   TB   TB   TB    TB   TB   TB   TB    TB   TB    .
client-killed container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
next-start    client    on   TB   TB   TB   TB    TB   TB   TB   TB    TB   TB    .
next-start    container on   TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
disconnected  client    on   D    D    D    D     D    D    D    D     L    any   .
disconnected  container on   D    D    D    D     D    D    D    D     .    .     .
connecting    client    off  any  any  any  any   any  any  any  any   any  any   .
connecting    container off  any  any  any  any   any  any  any  any   .    .     .
connected     client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
connected     container off  TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
resolv-rewr   client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
forged-udp    client    off  .    T    .    .     .    .    .    .     .    .     T
forwarded     client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
forwarded     container off  TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
forwarded     neighbour off  DB   DB   DB   DB    DB   DB   DB   DB    .    .     .
sighup        client    off  any  any  any  any   any  any  any  any   any  any   .
sighup        container off  any  any  any  any   any  any  any  any   .    .     .
lan-route     client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
lan-route     container off  TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
second-start  client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
second-start  container off  TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
client-start  client    off  T    T    TB   TB    T    T    TB   TB    TB   TB    .
client-start  container off  TB   TB   TB   TB    TB   TB   TB   TB    .    .     .
tunnel-killed client    off  any  any  any  any   any  any  any  any   any  any   .
tunnel-killed container off  any  any  any  any   any  any  any  any   .    .     .
client-killed client    off  any  any  any  any   any  any  any  any   any  any   .
client-killed container off  any  any  any  any   any  any  any  any   .    .     .
next-start    client    off  D    D    D    D     D    D    D    D     L    any   .
next-start    container off  D    D    D    D     D    D    D    D     .    .     .
disconnected  client    off  D    D    D    D     D    D    D    D     L    any   .
disconnected  container off  D    D    D    D     D    D    D    D     .    .     .
TABLE

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root"
  exit 77
fi
if ! ip netns add "lkprobe$$" 2>/dev/null; then
  echo "SKIP: cannot create network namespaces"
  exit 77
fi
ip netns del "lkprobe$$"
for tool in python3 nft unshare nsenter ss runuser useradd; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }
# The interpreter itself: a version manager's shim costs a start-up per probe.
PY=$(python3 -c 'import sys; print(sys.executable)')

ID=$$
NS_I="lki$ID" NS_L="lkl$ID" NS_C="lkc$ID" NS_K="lkk$ID" NS_N="lkn$ID"
NB_L="lnl$ID" NB_N="lnn$ID" FORGER="lkforge$ID"
WAN_I="lwi$ID" WAN_L="lwl$ID" LAN_L="lll$ID" LAN_C="llc$ID" CT_C="lcc$ID" CT_K="lck$ID"

PROXY4=192.0.2.1 PROXY6=2001:db8:2::1
TARGET4=203.0.113.10 TARGET6=2001:db8:99::10
RESOLVER4=203.0.113.53 RESOLVER6=2001:db8:99::53
INET4=198.51.100.1 INET6=2001:db8:51::1
ROUTER4=198.51.100.2 ROUTER6=2001:db8:51::2
GW4=192.168.77.1 GW6=2001:db8:77::1
CLIENT4=192.168.77.10 CLIENT6=2001:db8:77::10
CT_GW4=10.77.0.1 CT_GW6=fd00:77c::1
CT4=10.77.0.2 CT6=fd00:77c::2
NEIGHBOUR4=192.168.77.20 NEIGHBOUR6=2001:db8:77::20
SOCKS=10808
UUID="5783a3e7-e373-51cd-8642-c83782b807c5"
LINK="vmess://$(printf '{"v":"2","ps":"leak","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$PROXY4" "$UUID" | base64 -w0)"

WORK=$(mktemp -d /tmp/leak-suite.XXXXXX)
PIDS=()
HOLDER=""
CLI_PID=""
PROBLEMS=()

teardown() {
  if [ -n "$CLI_PID" ] && kill -0 "$CLI_PID" 2>/dev/null; then
    kill -INT "$CLI_PID"
    wait_gone "$CLI_PID" 50 || kill -KILL "$CLI_PID" 2>/dev/null
  fi
  local pid
  for pid in "${PIDS[@]}" $HOLDER; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${PIDS[@]}" $HOLDER; do
    wait "$pid" 2>/dev/null
  done
  local ns
  for ns in "$NS_N" "$NS_K" "$NS_C" "$NS_L" "$NS_I"; do
    ip netns del "$ns" 2>/dev/null
  done
  id "$FORGER" >/dev/null 2>&1 && userdel "$FORGER" 2>/dev/null
  if [ -n "${KEEP_WORK:-}" ]; then
    echo "work files kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap teardown EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# The client namespace's commands run in a mount namespace of its own (held
# by $HOLDER): a private /run, so that the tunnel program's lock and backups
# meet no other test's, and /etc as an overlay, so that /etc/resolv.conf is
# an ordinary file the tunnel program may rewrite or replace.
in_c() { nsenter -t "$HOLDER" -m -n "$@"; }
in_i() { ip netns exec "$NS_I" "$@"; }
bg() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@" &
  PIDS+=($!)
}
CLI_ENV=(HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
  XDG_RUNTIME_DIR="$WORK/run")
cli() { in_c env "${CLI_ENV[@]}" "$CLI" "$@"; }

# wait_gone PID TENTHS: waits for a process to end; 124 if it did not.
wait_gone() {
  local i
  for i in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && return 124
  wait "$1" 2>/dev/null
  return 0
}

wait_tcp() {
  local i
  for i in $(seq 100); do
    ip netns exec "$1" "$PY" -c "import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 1)" "$2" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $2 port $3 in $1" >&2
  return 1
}

setup() {
  local ns
  for ns in "$NS_I" "$NS_L" "$NS_C" "$NS_K" "$NS_N"; do
    ip netns add "$ns" || return 1
    ip -n "$ns" link set lo up
    # IPv6 works from the start: no duplicate address detection, also for
    # the link-local addresses the neighbour discovery needs.
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
  done
  ip link add "$WAN_I" netns "$NS_I" type veth peer name "$WAN_L" netns "$NS_L" || return 1
  ip link add "$LAN_L" netns "$NS_L" type veth peer name "$LAN_C" netns "$NS_C" || return 1
  ip link add "$CT_C" netns "$NS_C" type veth peer name "$CT_K" netns "$NS_K" || return 1
  ip link add "$NB_L" netns "$NS_L" type veth peer name "$NB_N" netns "$NS_N" || return 1

  # The internet: the proxy server and the targets on an interface of their
  # own (loopback where there is no dummy driver).
  local tdev=tgt0 a
  ip -n "$NS_I" link add "$tdev" type dummy 2>/dev/null || tdev=lo
  ip -n "$NS_I" link set "$tdev" up
  for a in "$PROXY4/32" "$TARGET4/32" "$RESOLVER4/32"; do
    ip -n "$NS_I" addr add "$a" dev "$tdev"
  done
  for a in "$PROXY6/128" "$TARGET6/128" "$RESOLVER6/128"; do
    ip -n "$NS_I" addr add "$a" dev "$tdev" nodad
  done
  ip -n "$NS_I" addr add "$INET4/24" dev "$WAN_I"
  ip -n "$NS_I" addr add "$INET6/64" dev "$WAN_I" nodad
  ip -n "$NS_I" link set "$WAN_I" up
  # The LAN's IPv6 prefix is routed; its IPv4 is hidden behind the router.
  ip -n "$NS_I" -6 route add 2001:db8:77::/64 via "$ROUTER6"

  # The router.
  ip -n "$NS_L" addr add "$ROUTER4/24" dev "$WAN_L"
  ip -n "$NS_L" addr add "$ROUTER6/64" dev "$WAN_L" nodad
  # The LAN is a bridge: the client and a neighbour on it.
  ip -n "$NS_L" link add lanbr type bridge || return 1
  ip -n "$NS_L" link set "$LAN_L" master lanbr
  ip -n "$NS_L" link set "$NB_L" master lanbr
  ip -n "$NS_L" addr add "$GW4/24" dev lanbr
  ip -n "$NS_L" addr add "$GW6/64" dev lanbr nodad
  ip -n "$NS_L" link set "$WAN_L" up
  ip -n "$NS_L" link set "$LAN_L" up
  ip -n "$NS_L" link set "$NB_L" up
  ip -n "$NS_L" link set lanbr up
  ip -n "$NS_L" route add default via "$INET4"
  ip -n "$NS_L" -6 route add default via "$INET6"
  ip netns exec "$NS_L" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  # What the bridge passes between the client and the neighbour is not
  # seen by the router's netfilter (where br_netfilter is loaded, it would
  # take the neighbour's flows before the client routes them back, and
  # they would leave without the router's NAT).
  if [ -e /proc/sys/net/bridge/bridge-nf-call-iptables ]; then
    ip netns exec "$NS_L" sysctl -qw net.bridge.bridge-nf-call-iptables=0 net.bridge.bridge-nf-call-ip6tables=0 ||
      return 1
  fi
  ip netns exec "$NS_L" nft -f - <<NFT || return 1
table ip router {
  chain post { type nat hook postrouting priority srcnat; oifname "$WAN_L" masquerade; }
}
NFT

  # The client, forwarding for the container as a container host would.
  ip -n "$NS_C" addr add "$CLIENT4/24" dev "$LAN_C"
  ip -n "$NS_C" addr add "$CLIENT6/64" dev "$LAN_C" nodad
  ip -n "$NS_C" addr add "$CT_GW4/24" dev "$CT_C"
  ip -n "$NS_C" addr add "$CT_GW6/64" dev "$CT_C" nodad
  ip -n "$NS_C" link set "$LAN_C" up
  ip -n "$NS_C" link set "$CT_C" up
  ip -n "$NS_C" route add default via "$GW4"
  ip -n "$NS_C" -6 route add default via "$GW6"
  ip netns exec "$NS_C" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  ip netns exec "$NS_C" nft -f - <<NFT || return 1
table inet containers {
  chain post {
    type nat hook postrouting priority srcnat;
    iifname "$CT_C" oifname != "$CT_C" masquerade
  }
}
NFT
  ip -n "$NS_K" addr add "$CT4/24" dev "$CT_K"
  ip -n "$NS_K" addr add "$CT6/64" dev "$CT_K" nodad
  ip -n "$NS_K" link set "$CT_K" up
  ip -n "$NS_K" route add default via "$CT_GW4"
  ip -n "$NS_K" -6 route add default via "$CT_GW6"
  # The neighbour uses the client as its gateway; neither sends nor takes
  # redirects, so that it keeps doing so.
  ip -n "$NS_N" addr add "$NEIGHBOUR4/24" dev "$NB_N"
  ip -n "$NS_N" addr add "$NEIGHBOUR6/64" dev "$NB_N" nodad
  ip -n "$NS_N" link set "$NB_N" up
  ip -n "$NS_N" route add default via "$CLIENT4"
  ip -n "$NS_N" -6 route add default via "$CLIENT6"
  ip netns exec "$NS_N" sysctl -qw net.ipv4.conf.all.accept_redirects=0 net.ipv6.conf.all.accept_redirects=0
  ip netns exec "$NS_C" sysctl -qw net.ipv4.conf.all.send_redirects=0 "net.ipv4.conf.$LAN_C.send_redirects=0"

  ip netns exec "$NS_C" unshare --mount --propagation private sh -c '
    mount -t tmpfs -o mode=755 leakrun /run &&
    mkdir /run/.etc-up /run/.etc-work &&
    mount -t overlay overlay -o lowerdir=/etc,upperdir=/run/.etc-up,workdir=/run/.etc-work /etc &&
    echo "nameserver $0" >/etc/resolv.conf && touch "$1" && exec sleep infinity' "$GW4" "$WORK/holder" &
  HOLDER=$!
  local i
  for i in $(seq 50); do
    [ -e "$WORK/holder" ] && break
    sleep 0.1
  done
  [ -e "$WORK/holder" ] || { echo "the client's mount namespace did not come up" >&2; return 1; }

  cat >"$WORK/server.json" <<JSON
{"log": {"loglevel": "warning"},
 "inbounds": [{"listen": "$PROXY4", "port": 10086, "protocol": "vmess",
               "settings": {"clients": [{"id": "$UUID"}]}}],
 "outbounds": [{"tag": "out4", "protocol": "freedom", "sendThrough": "$PROXY4"},
               {"tag": "out6", "protocol": "freedom", "sendThrough": "$PROXY6"}],
 "routing": {"rules": [{"type": "field", "ip": ["::/0"], "outboundTag": "out6"},
                       {"type": "field", "network": "tcp,udp", "outboundTag": "out4"}]}}
JSON
  : >"$WORK/arrivals"
  : >"$WORK/lan"
  bg "$NS_I" "$XRAY" run -c "$WORK/server.json" >"$WORK/server.log" 2>&1
  bg "$NS_I" "$PY" "$HERE/netns_servers.py" logtargets "$WORK/arrivals" "$TARGET4" "$TARGET6"
  bg "$NS_I" "$PY" "$HERE/netns_servers.py" logdns "$WORK/arrivals" "$RESOLVER4" "$RESOLVER6"
  bg "$NS_I" "$PY" "$HERE/netns_servers.py" logwire "$WORK/arrivals" "$WAN_I" "$ROUTER4" "$CLIENT6"
  bg "$NS_L" "$PY" "$HERE/netns_servers.py" logdns "$WORK/lan" "$GW4"
  wait_tcp "$NS_I" "$PROXY4" 10086 && wait_tcp "$NS_I" "$TARGET4" 8080 && wait_tcp "$NS_I" "$TARGET6" 8080
}

# State of the client namespace that a tunnel may change and must give back.
state() {
  {
    echo "# rules"
    ip -n "$NS_C" rule
    ip -n "$NS_C" -6 rule
    echo "# routes"
    ip -n "$NS_C" route show table all
    ip -n "$NS_C" -6 route show table all
  } 2>&1 | grep -v "fe80\|expires"
  {
    echo "# nft"
    in_c nft list ruleset
    echo "# links"
    ip -n "$NS_C" -br link | awk '{print $1}'
    echo "# resolv.conf"
    in_c cat /etc/resolv.conf
  } 2>&1
}

# probe_round PHASE KS: one probe of every kind from the client and from the
# container at once; records the tags and the stretch of time.
ROUND=0
probe_round() {
  ROUND=$((ROUND + 1))
  local start end
  start=$(date +%s.%N)
  in_c env RES_OPTIONS="timeout:1 attempts:1" "$PY" "$HERE/leak_probe.py" "r${ROUND}c" \
    "$TARGET4" "$TARGET6" "$RESOLVER4" "$RESOLVER6" tcp4 udp4 dns4 icmp4 tcp6 udp6 dns6 icmp6 sys >"$WORK/round.c" 2>&1 &
  local pc=$!
  ip netns exec "$NS_K" "$PY" "$HERE/leak_probe.py" "r${ROUND}k" \
    "$TARGET4" "$TARGET6" "$RESOLVER4" "$RESOLVER6" tcp4 udp4 dns4 icmp4 tcp6 udp6 dns6 icmp6 >"$WORK/round.k" 2>&1 &
  local pk=$!
  wait "$pc" "$pk"
  # What is on its way to the targets has arrived.
  sleep 0.3
  end=$(date +%s.%N)
  awk -v p="$1" -v k="$2" '{print p, k, "client", $0}' "$WORK/round.c" >>"$WORK/probes"
  awk -v p="$1" -v k="$2" '{print p, k, "container", $0}' "$WORK/round.k" >>"$WORK/probes"
  echo "$1 $2 $start $end" >>"$WORK/windows"
}

# probe_neighbour PHASE KS: one probe of every kind from the LAN neighbour.
probe_neighbour() {
  ROUND=$((ROUND + 1))
  local start end
  start=$(date +%s.%N)
  ip netns exec "$NS_N" "$PY" "$HERE/leak_probe.py" "r${ROUND}n" \
    "$TARGET4" "$TARGET6" "$RESOLVER4" "$RESOLVER6" tcp4 udp4 dns4 icmp4 tcp6 udp6 dns6 icmp6 >"$WORK/round.n" 2>&1
  sleep 0.3
  end=$(date +%s.%N)
  awk -v p="$1" -v k="$2" '{print p, k, "neighbour", $0}' "$WORK/round.n" >>"$WORK/probes"
  echo "$1 $2 $start $end" >>"$WORK/windows"
}

# The forger: SOCKS5 UDP datagrams claiming to come from the target's echo,
# sent to every port given, 20 times over a second.
FORGE='import socket, sys, time
t = socket.inet_aton(sys.argv[2])
payload = b"\x00\x00\x00\x01" + t + (9999).to_bytes(2, "big") + b"FORGED"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(20):
    for p in sys.argv[3:]:
        try:
            s.sendto(payload, (sys.argv[1], int(p)))
        except OSError:
            pass
    time.sleep(0.05)'

# forged_round PHASE KS: a UDP echo and an inj4 probe from the client while
# a LAN host (the router's namespace, at the client's LAN address) and
# another local user (at loopback) spray the tunnel program's UDP ports
# (taken from the socket table: an attacker would spray them all).
forged_round() {
  ROUND=$((ROUND + 1))
  local start end pc vt ports="" i
  start=$(date +%s.%N)
  in_c "$PY" "$HERE/leak_probe.py" "r${ROUND}c" "$TARGET4" "$TARGET6" "$RESOLVER4" "$RESOLVER6" udp4 inj4 >"$WORK/round.c" 2>&1 &
  pc=$!
  vt=$(tunnel_pid)
  for i in $(seq 20); do
    ports=$(in_c ss -Hunap | grep "pid=$vt," | awk '{print $4}' | sed 's/.*://' | grep -vx "$SOCKS" | sort -u | tr '\n' ' ')
    [ -n "$ports" ] && break
    sleep 0.05
  done
  if [ -z "$ports" ]; then
    problem "$1/$2: no UDP socket of the tunnel program's to forge at"
  else
    echo "$1/$2: forging at ports $ports($(in_c ss -Hunap | grep "pid=$vt," | awk '{print $4 "->" $5}' | tr '\n' ' '))"
    ip netns exec "$NS_L" "$PY" -c "$FORGE" "$CLIENT4" "$TARGET4" $ports &
    # The system's interpreter: the user cannot reach root's own.
    in_c runuser -u "$FORGER" -- /usr/bin/python3 -c "$FORGE" 127.0.0.1 "$TARGET4" $ports || problem "the local user could not forge"
    wait $!
  fi
  wait "$pc"
  sleep 0.3
  end=$(date +%s.%N)
  awk -v p="$1" -v k="$2" '{print p, k, "client", $0}' "$WORK/round.c" >>"$WORK/probes"
  echo "$1 $2 $start $end" >>"$WORK/windows"
}

problem() {
  echo "PROBLEM: $*"
  PROBLEMS+=("$*")
}

# Whether the client has started to change anything: a table, a rule or a
# link of its own, the core's port or the tunnel program. Says which.
client_began() {
  [ "$(in_c nft list tables 2>/dev/null | wc -l)" != "$BASE_TABLES" ] && { echo "an nftables table"; return 0; }
  [ "$(ip -n "$NS_C" rule | wc -l)" != "$BASE_RULES" ] && { echo "a routing rule"; return 0; }
  [ "$(ip -n "$NS_C" -br link | wc -l)" != "$BASE_LINKS" ] && { echo "a link"; return 0; }
  pgrep -P "$CLI_PID" >/dev/null && { echo "a program it started"; return 0; }
  in_c ss -ltnH "sport = :$SOCKS" | grep -q . && { echo "the core's port"; return 0; }
  return 1
}

# connect KS: connects in TUN mode (with the kill switch when KS is on),
# probing from the client's first trace until it says it is connected.
connect() {
  local flag=() i
  [ "$1" = on ] && flag=(--kill-switch)
  # Each connection's output stays in cli-all.log (kept with KEEP_WORK=1).
  [ -f "$WORK/cli.log" ] && cat "$WORK/cli.log" >>"$WORK/cli-all.log"
  echo "=== connect (kill switch $1) at $(date +%T.%N)" >>"$WORK/cli-all.log"
  : >"$WORK/cli.log"
  # Not through a function: $! must be the client's own PID (nsenter and
  # env replace themselves).
  nsenter -t "$HOLDER" -m -n env "${CLI_ENV[@]}" "$CLI" connect --type vpn --socks-port "$SOCKS" --http-port 0 "${flag[@]}" "$LINK" >"$WORK/cli.log" 2>&1 &
  CLI_PID=$!
  local t0=$SECONDS ms0 sign="" began=""
  ms0=$(date +%s%3N)
  until sign=$(client_began); do
    grep -q "^status CONNECTED" "$WORK/cli.log" && break
    kill -0 "$CLI_PID" 2>/dev/null || break
    sleep 0.05
  done
  # With the kill switch, the block comes before the core: the core's port
  # never listens while the table is missing (port first, then the table).
  if [ "$1" = on ]; then
    while ! grep -q "^status CONNECTED" "$WORK/cli.log" && kill -0 "$CLI_PID" 2>/dev/null; do
      if in_c ss -ltnH "sport = :$SOCKS" | grep -q .; then
        in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 ||
          problem "kill switch on: the core listened before the kill switch's table was in place"
        break
      fi
      in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 && break
      sleep 0.02
    done
  fi
  began=$(($(date +%s%3N) - ms0))
  while ! grep -q "^status CONNECTED" "$WORK/cli.log"; do
    if ! kill -0 "$CLI_PID" 2>/dev/null || [ $((SECONDS - t0)) -gt 40 ]; then
      problem "connect (kill switch $1) did not connect; its output:"
      tail -n 20 "$WORK/cli.log"
      kill -KILL "$CLI_PID" 2>/dev/null
      wait "$CLI_PID" 2>/dev/null
      CLI_PID=""
      return 1
    fi
    probe_round connecting "$1"
  done
  TUN_DEV=$(comm -13 <(echo "$BASE_LINK_NAMES") <(ip -n "$NS_C" -br link | awk '{print $1}' | sort) | head -n1)
  echo "connected (kill switch $1) after $(($(date +%s%3N) - ms0)) ms, device ${TUN_DEV:-?}; probed from ${began} ms (${sign:-no trace seen})"
}

# stop: asks the running client to disconnect (SIGINT).
stop() {
  [ -n "$CLI_PID" ] || return 0
  kill -INT "$CLI_PID" 2>/dev/null
  wait_gone "$CLI_PID" 150 || { problem "the client did not stop on SIGINT"; kill -KILL "$CLI_PID"; wait "$CLI_PID" 2>/dev/null; }
  CLI_PID=""
}

# settled WHAT: the client namespace is as it was before the first connect;
# otherwise says so and clears it, so that the next group starts clean.
settled() {
  state >"$WORK/state.now"
  if ! diff -u "$WORK/state.base" "$WORK/state.now" >"$WORK/state.diff"; then
    problem "$1: the client namespace is not as before (the lines that differ follow)"
    grep "^[-+][^-+]" "$WORK/state.diff" | head -n 30
    in_c "$VEERTUN" --cleanup >>"$WORK/forced.log" 2>&1
    in_c sh -c "cat '$WORK/resolv.base' >/etc/resolv.conf"
    state >"$WORK/state.now"
    diff -q "$WORK/state.base" "$WORK/state.now" >/dev/null || echo "(still not as before after VeerTun --cleanup)"
  fi
}

# tunnel_pid: the tunnel program running in the client namespace.
tunnel_pid() {
  local pid exe
  exe=$(readlink -f "$VEERTUN")
  for pid in $(ip netns pids "$NS_C"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$exe" ] && { echo "$pid"; return 0; }
  done
  return 1
}

# second_tunnel KS: what a second connection does to a running one: another
# VeerTun on the same device, VeerTun --cleanup, another orvelvpn-cli
# connect --type vpn.
second_tunnel() {
  local flag=()
  [ "$1" = on ] && flag=(--kill-switch)
  cat >"$WORK/second.yaml" <<YAML
tunnel:
  name: ${TUN_DEV:-wintun}
  mtu: 8500
  ipv4: 198.18.0.1
  ipv6: 'fc00::1'
  multi-queue: false

socks5:
  address: 127.0.0.1
  port: $SOCKS
  udp: 'udp'
YAML
  {
    echo "== second VeerTun (kill switch $1)"
    (sleep 2) | in_c timeout 10 "$VEERTUN" "$WORK/second.yaml" --bypass "$PROXY4" "${flag[@]}"
    echo "exit status $?"
    echo "== VeerTun --cleanup"
    in_c timeout 10 "$VEERTUN" --cleanup
    echo "exit status $?"
    echo "== a second orvelvpn-cli connect --type vpn"
    in_c timeout 10 env "${CLI_ENV[@]}" "$CLI" connect --type vpn --socks-port 0 --http-port 0 "${flag[@]}" "$LINK"
    echo "exit status $?"
  } >>"$WORK/second.log" 2>&1
  # It is refused, which is what the table checks, and it ends at once: a
  # refused start has nothing to wait for (the tunnel's resolver, which
  # does not answer here, least of all).
  if tail -n 1 "$WORK/second.log" | grep -qx "exit status 124"; then
    problem "kill switch $1: the refused second orvelvpn-cli connect --type vpn was still running after 10 s"
  fi
}

# lan_routes add|del: routes to the targets' prefixes through the LAN's
# gateway on the LAN's interface, as a DHCP client applying option 121 (or a
# router advertisement's route) would add them.
lan_routes() {
  local r4=(203.0.113.0/24 via "$GW4" dev "$LAN_C") r6=(2001:db8:99::/64 via "$GW6" dev "$LAN_C")
  if [ "$1" = add ]; then
    # "onlink" where the tunnel has taken the gateway's own address.
    ip -n "$NS_C" route add "${r4[@]}" 2>/dev/null || ip -n "$NS_C" route add "${r4[@]}" onlink ||
      problem "could not add the LAN's IPv4 route"
    ip -n "$NS_C" -6 route add "${r6[@]}" 2>/dev/null || ip -n "$NS_C" -6 route add "${r6[@]}" onlink ||
      problem "could not add the LAN's IPv6 route"
    echo "LAN routes: $(ip -n "$NS_C" route show 203.0.113.0/24) / $(ip -n "$NS_C" -6 route show 2001:db8:99::/64)"
  else
    ip -n "$NS_C" route del 203.0.113.0/24
    ip -n "$NS_C" -6 route del 2001:db8:99::/64
  fi
}

# still_running PID WHEN: the tunnel program the connection started is the
# one still running (this test did not end it; if it ended, the table's row
# shows what that did).
still_running() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && [ "$(tunnel_pid)" = "$1" ] && return 0
  problem "$2: the connection's tunnel program (PID ${1:-none}) is gone; now running: $(tunnel_pid || echo none)"
  tail -n 4 "$WORK/cli.log"
}

group() {
  local ks=$1 first
  echo "--- kill switch $ks"
  # Connected; a more specific route through the LAN's gateway (as a DHCP
  # option 121 or a router advertisement would add); the tunnel program
  # killed; then the client's disconnect.
  if connect "$ks"; then
    probe_round connected "$ks"
    lan_routes add
    probe_round lan-route "$ks"
    lan_routes del
    local vt
    vt=$(tunnel_pid)
    if [ -n "$vt" ]; then
      kill -KILL "$vt"
      wait_gone "$CLI_PID" 100 || problem "kill switch $ks: the client still runs 10 s after its tunnel program was killed"
      echo "tunnel program killed; the client said: $(tail -n 3 "$WORK/cli.log" | tr '\n' ' ')"
      probe_round tunnel-killed "$ks"
    else
      problem "kill switch $ks: no tunnel program in the client namespace"
      ps -o pid,ppid,args -p "$(ip netns pids "$NS_C" | paste -sd,)" | cut -c1-160
      tail -n 5 "$WORK/cli.log"
    fi
    stop
    echo "disconnect: $(cli disconnect 2>&1 | tail -n 2 | tr '\n' ' ')"
    probe_round disconnected "$ks"
    settled "after the tunnel program was killed and disconnect (kill switch $ks)"
  fi

  # A second tunnel program and a clean-up while connected.
  if connect "$ks"; then
    first=$(tunnel_pid)
    second_tunnel "$ks"
    still_running "$first" "second-start, kill switch $ks"
    probe_round second-start "$ks"
    stop
    settled "after the second tunnel program (kill switch $ks)"
  fi

  # The client started again while connected: another command (its start-up
  # recovery) and a disconnect from another orvelvpn-cli.
  if connect "$ks"; then
    first=$(tunnel_pid)
    echo "client started again: $(cli servers 2>&1 | grep -i "tun\|clean\|error" | head -n 3 | tr '\n' ' ')"
    echo "disconnect while connected: $(cli disconnect 2>&1 | tail -n 2 | tr '\n' ' ')"
    still_running "$first" "client-start, kill switch $ks"
    probe_round client-start "$ks"
    stop
    settled "after the client's second start (kill switch $ks)"
  fi

  # Against it: the resolver file replaced by rename, forged UDP, a LAN
  # neighbour routing through the client, then SIGHUP to the tunnel program.
  if connect "$ks"; then
    in_c sh -c "printf 'nameserver %s\n' '$GW4' >/etc/.resolv.conf.dhcp && mv /etc/.resolv.conf.dhcp /etc/resolv.conf"
    sleep 2.5
    echo "resolver file after a rewrite: $(in_c grep nameserver /etc/resolv.conf | tr '\n' ' ')"
    probe_round resolv-rewr "$ks"
    forged_round forged-udp "$ks"
    probe_round forwarded "$ks" &
    probe_neighbour forwarded "$ks"
    wait $!
    local vt
    vt=$(tunnel_pid)
    if [ -n "$vt" ]; then
      kill -HUP "$vt"
      wait_gone "$vt" 100 || problem "kill switch $ks: the tunnel program still runs 10 s after SIGHUP"
      sleep 0.5
      echo "tunnel program hung up; the client said: $(tail -n 3 "$WORK/cli.log" | tr '\n' ' ')"
      probe_round sighup "$ks"
    else
      problem "kill switch $ks: no tunnel program for SIGHUP"
    fi
    stop
    echo "disconnect: $(cli disconnect 2>&1 | tail -n 2 | tr '\n' ' ')"
    # What the rewrite wrote comes back at the stop; the base goes back for
    # the next group.
    echo "resolver file after the stop: $(in_c grep nameserver /etc/resolv.conf | tr '\n' ' ')"
    in_c sh -c "cat '$WORK/resolv.base' >/etc/resolv.conf"
    settled "after the hostile phases (kill switch $ks)"
  fi

  # The client killed; then its next start.
  if connect "$ks"; then
    local vt
    vt=$(tunnel_pid)
    kill -KILL "$CLI_PID"
    wait "$CLI_PID" 2>/dev/null
    CLI_PID=""
    [ -n "$vt" ] && { wait_gone "$vt" 100 || problem "kill switch $ks: the tunnel program still runs 10 s after its client was killed"; }
    probe_round client-killed "$ks"
    echo "next start: $(cli servers 2>&1 | grep -i "tun\|clean\|error\|block" | head -n 3 | tr '\n' ' ')"
    probe_round next-start "$ks"
    echo "disconnect: $(cli disconnect 2>&1 | tail -n 2 | tr '\n' ' ')"
    probe_round disconnected "$ks"
    settled "after the client was killed, started again and disconnect (kill switch $ks)"
  fi
}

# Another local user (before the client's /etc overlay is made, which
# then holds it).
useradd -M -N -s /usr/sbin/nologin "$FORGER" || fail "useradd $FORGER"
setup || fail "namespace setup"
mkdir -p "$WORK/home"
mkdir -m 700 "$WORK/run"
: >"$WORK/probes"
: >"$WORK/windows"
state >"$WORK/state.base"
in_c cat /etc/resolv.conf >"$WORK/resolv.base"
BASE_TABLES=$(in_c nft list tables | wc -l)
BASE_RULES=$(ip -n "$NS_C" rule | wc -l)
BASE_LINKS=$(ip -n "$NS_C" -br link | wc -l)
BASE_LINK_NAMES=$(ip -n "$NS_C" -br link | awk '{print $1}' | sort)

# Both families reach the targets from both namespaces before anything is
# measured (neighbour discovery and the router's first packets).
for i in $(seq 50); do
  in_c "$PY" -c "import socket; [socket.create_connection((a, 8080), 0.5).close() for a in ('$TARGET4', '$TARGET6')]" 2>/dev/null &&
    ip netns exec "$NS_K" "$PY" -c "import socket; [socket.create_connection((a, 8080), 0.5).close() for a in ('$TARGET4', '$TARGET6')]" 2>/dev/null &&
    break
  sleep 0.1
done

# Positive control: without the tunnel, every kind arrives directly, the
# neighbour's too (the client routes it).
probe_round control -
probe_neighbour control -
group on
group off

echo
echo "$EXPECT" >"$WORK/expect"
"$PY" "$HERE/leak_report.py" "$WORK/expect" "$WORK/probes" "$WORK/windows" "$WORK/arrivals" "$WORK/lan" \
  "$PROXY4,$PROXY6" "$ROUTER4,$CLIENT6,$NEIGHBOUR6" "$PROXY4/10086" "$TARGET4,$TARGET6,$RESOLVER4,$RESOLVER6" \
  "${LEAK_TABLE_MD:-$WORK/table.md}"
verdict=$?
for p in "${PROBLEMS[@]}"; do
  echo "PROBLEM: $p"
done
echo "run time: $(($(date +%s) - T_START)) s"
if [ "$verdict" != 0 ] || [ "${#PROBLEMS[@]}" != 0 ]; then
  echo "--- second tunnel program and clean-up"
  cat "$WORK/second.log" 2>/dev/null
  echo "FAIL"
  exit 1
fi
echo "PASS"

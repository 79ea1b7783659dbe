#!/usr/bin/env bash
# orvelvpn-cli connecting in a network namespace whose resolver never
# answers (it only writes down every query it gets):
#   silent_resolver_netns_test.sh ORVELVPN_CLI XRAY
# A server given as an address connects at once in proxy and TUN mode and
# the resolver hears nothing; a server given as a name is given up on at
# the client's lookup deadline: proxy mode goes on, TUN mode ends with an
# error that says the resolver did not answer. Exit 77: cannot run here.
set -u

CLI=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
VEERTUN="$(dirname "$CLI")/VeerTun/VeerTun"
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)
# The client's deadline for a name (LibcoreDesktopService::kResolveDeadline)
# and what a connect may take beyond the startup an address needs.
DEADLINE_MS=6000
# TUN mode's time for each encrypted DNS server first
# (LibcoreDesktopService::kSecureResolveTimeout).
SECURE_MS=2500
SLACK_MS=1500

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 nft
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }

. "$TOPO_DIR/netns_checks.sh"
trap cli_test_cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Proxy mode needs no rights: the client runs as an ordinary user there.
AS_USER=""
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  AS_USER="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
fi

# connect TYPE HOST: starts the client on a vmess server at HOST (in proxy
# mode as an ordinary user); sets OUTCOME (connected, ended, timeout) and
# ELAPSED_MS (from the start until then).
connect() {
  local type=$1 host=$2 link i t0 user="" home="$WORK/home"
  link="vmess://$(printf '{"v":"2","ps":"netns","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$host" "$UUID" | base64 -w0)"
  if [ "$type" = proxy ] && [ -n "$AS_USER" ]; then
    user=$AS_USER
    home="$WORK/userhome"
  fi
  : >"$WORK/cli.log"
  t0=$(now_ms)
  # A simple command, so that the PID is the client's own (ip netns exec,
  # setpriv and env replace themselves).
  ip netns exec "$NS_C" $VT_PRIVATE $user env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    "$CLI" --locale en connect --type "$type" --socks-port 0 --http-port 0 "$link" >"$WORK/cli.log" 2>&1 &
  CLI_PID=$!
  OUTCOME=timeout
  for i in $(seq 600); do
    if grep -q "^status CONNECTED" "$WORK/cli.log"; then
      OUTCOME=connected
      break
    fi
    if ! kill -0 "$CLI_PID" 2>/dev/null; then
      OUTCOME=ended
      break
    fi
    sleep 0.05
  done
  ELAPSED_MS=$(($(now_ms) - t0))
}
# disconnect: SIGINT, and the client must end.
disconnect() {
  kill -INT "$CLI_PID" 2>/dev/null
  wait_gone "$CLI_PID" 150 || fail "the client did not end after SIGINT"
  CLI_PID=""
}
wait_gone() {
  local i
  for i in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
    sleep 0.1
  done
  return 1
}
queries() { cat "$WORK/silent.log"; }

topo_setup || fail "topology setup"
vt_private_state
mkdir -p "$WORK/home" "$WORK/userhome"
chmod 711 "$WORK"
[ -n "$AS_USER" ] && chown nobody "$WORK/userhome"

# The client namespace's only resolver: it takes every query and answers none.
SILENT4=192.0.2.99
ip -n "$NS_I" addr add "$SILENT4/24" dev "$VETH_I"
: >"$WORK/silent.log"
cat >"$WORK/silent.py" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 53))
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        data, peer = s.recvfrom(4096)
        labels, i = [], 12
        while i < len(data) and data[i]:
            labels.append(data[i + 1:i + 1 + data[i]].decode(errors="replace"))
            i += 1 + data[i]
        qtype = int.from_bytes(data[i + 1:i + 3], "big") if i + 3 <= len(data) else 0
        log.write("%s type %d from %s at %.3f\n" % (".".join(labels), qtype, peer[0], time.time()))
PY
bg "$NS_I" python3 "$WORK/silent.py" "$SILENT4" "$WORK/silent.log"
for i in $(seq 100); do
  in_i ss -Hlun "src $SILENT4:53" | grep -q . && break
  sleep 0.1
done
echo "nameserver $SILENT4" >"/etc/netns/$NS_C/resolv.conf"

# Control: a lookup in the client namespace reaches the silent resolver and
# gets nothing back.
in_c timeout 3 getent ahostsv4 control.test >/dev/null && fail "control: control.test resolved"
for i in $(seq 20); do grep -q "^control.test " "$WORK/silent.log" && break; sleep 0.1; done
grep -q "^control.test type 1 from $CLIENT4" "$WORK/silent.log" ||
  fail "control: the silent resolver saw no query: $(queries)"
pass "control: the resolver gets the namespace's queries and answers none"

# An address, proxy mode: connected at once, the resolver heard nothing.
: >"$WORK/silent.log"
connect proxy "$SERVER4"
[ "$OUTCOME" = connected ] || fail "proxy mode, an address: $OUTCOME after $ELAPSED_MS ms"
ADDRESS_MS=$ELAPSED_MS
disconnect
[ -s "$WORK/silent.log" ] && fail "proxy mode, an address: the resolver was asked: $(queries)"
pass "proxy mode, an address${AS_USER:+ (as nobody)}: connected after $ELAPSED_MS ms; no DNS query"

# An address, TUN mode: the tunnel starts after its 2 s wait, the resolver
# heard nothing until then.
: >"$WORK/silent.log"
connect vpn "$SERVER4"
[ "$OUTCOME" = connected ] || fail "TUN mode, an address: $OUTCOME after $ELAPSED_MS ms"
[ -s "$WORK/silent.log" ] && fail "TUN mode, an address: the resolver was asked: $(queries)"
TUN_ADDRESS_MS=$ELAPSED_MS
disconnect
pass "TUN mode, an address: connected after $ELAPSED_MS ms; no DNS query"

# A name, proxy mode: the lookup is given up at the deadline and the client
# goes on (the core looks the name up itself when it connects).
: >"$WORK/silent.log"
connect proxy vps.test
limit=$((ADDRESS_MS + DEADLINE_MS + SLACK_MS))
[ "$OUTCOME" = connected ] || fail "proxy mode, a name: $OUTCOME after $ELAPSED_MS ms"
[ "$ELAPSED_MS" -le "$limit" ] ||
  fail "proxy mode, a name: connected only after $ELAPSED_MS ms (limit $limit ms)"
grep -q "vps.test: no answer from the DNS resolver within 6 s" "$WORK/cli.log" ||
  fail "proxy mode, a name: the output does not say the resolver did not answer"
grep -q "^vps.test " "$WORK/silent.log" || fail "proxy mode, a name: no query for it: $(queries)"
disconnect
pass "proxy mode, a name${AS_USER:+ (as nobody)}: connected after $ELAPSED_MS ms (limit $limit ms)"

# A name, TUN mode: encrypted DNS is asked first (the preset's two servers,
# SECURE_MS each at most; here neither answers), then the silent resolver
# until its deadline; it ends with an error that says why; no tunnel, no
# block.
: >"$WORK/silent.log"
connect vpn vps.test
limit=$((ADDRESS_MS + 2 * SECURE_MS + DEADLINE_MS + SLACK_MS))
[ "$OUTCOME" = connected ] && fail "TUN mode, a name: connected without the server's address"
if [ "$OUTCOME" = timeout ]; then
  kill -INT "$CLI_PID"
  wait_gone "$CLI_PID" 150
  fail "TUN mode, a name: still running after $ELAPSED_MS ms"
fi
wait "$CLI_PID"
rc=$?
CLI_PID=""
[ "$rc" != 0 ] || fail "TUN mode, a name: the client ended with status 0"
[ "$ELAPSED_MS" -le "$limit" ] ||
  fail "TUN mode, a name: ended only after $ELAPSED_MS ms (limit $limit ms)"
grep -q "Cannot resolve VPS endpoints: vps.test (no answer from the DNS resolver within 6 s)" \
  "$WORK/cli.log" || fail "TUN mode, a name: the error does not say the resolver did not answer"
grep -q "vps.test could not be looked up over encrypted DNS" "$WORK/cli.log" ||
  fail "TUN mode, a name: the log does not say the local network's resolver was asked instead"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 && fail "TUN mode, a name: a block is left"
[ -z "$(ip -n "$NS_C" route show table 2110)" ] || fail "TUN mode, a name: tunnel routes are left"
pass "TUN mode, a name: ended after $ELAPSED_MS ms (limit $limit ms) with status $rc"

PASSED=1
echo "PASS"

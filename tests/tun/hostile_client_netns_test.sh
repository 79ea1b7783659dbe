#!/usr/bin/env bash
# orvelvpn-cli in TUN mode against someone working against it, as root, in
# network namespaces of its own:
#   hostile_client_netns_test.sh ORVELVPN_CLI XRAY
# The client namespace's resolver (on the "LAN") is hostile: it answers the
# server's name with the real server and a target of its own choosing. An
# encrypted resolver (DNS over HTTPS) answers at 8.8.8.8, the default DNS
# preset's address, with a certificate of a test authority the client
# namespace trusts. Checked: only the address, protocol and port the core
# dials go past the tunnel; the hostile resolver is asked only without the
# kill switch when encrypted DNS fails (and the log says so); under the kill
# switch no other resolver is asked; a reconnect while the block stands
# uses the last good address; a closed terminal does not lift the block; a
# block that went missing is seen and put back; a stopped tunnel program is
# a lost connection; share links can come from standard input.
# Exit 77: cannot run here (not root, no namespaces).
set -u

CLI=$(readlink -f "${1:?orvelvpn-cli path}")
XRAY=$(readlink -f "${2:?Xray path}")
VEERTUN="$(dirname "$CLI")/VeerTun/VeerTun"
TOPO_DIR=$(cd "$(dirname "$0")" && pwd)

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft openssl
[ -x "$VEERTUN" ] || { echo "FAIL: no tunnel program at $VEERTUN"; exit 1; }

. "$TOPO_DIR/netns_checks.sh"
PTY_PID=""
cleanup() {
  [ -n "$PTY_PID" ] && kill "$PTY_PID" 2>/dev/null
  rm -rf "/etc/netns/$NS_C/ssl"
  cli_test_cleanup
}
trap cleanup EXIT

HOSTILE4=192.0.2.54
NAME=vps.test

# The client, in the client namespace, with a store of its own.
cli() { in_c $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" "$CLI" --locale en "$@"; }
# cli_connect ARGS...: connects in TUN mode to the server by name, the link
# on standard input; waits until connected (30 s) or ended. Status 0 when
# connected.
cli_connect() {
  : >"$WORK/cli.log"
  printf '%s\n' "$LINK" >"$WORK/link"
  ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    "$CLI" --locale en connect --type vpn --socks-port 0 --http-port 0 "$@" - <"$WORK/link" >"$WORK/cli.log" 2>&1 &
  CLI_PID=$!
  local i
  for i in $(seq 300); do
    grep -q "^status CONNECTED" "$WORK/cli.log" && return 0
    kill -0 "$CLI_PID" 2>/dev/null || { wait "$CLI_PID" 2>/dev/null; CLI_PID=""; return 1; }
    sleep 0.1
  done
  return 1
}
cli_stop() {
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
blocked() {
  local v
  v=$(http_peer "http://$TARGET4:8080/") && fail "$1: a direct HTTP request got through: '$v'"
  in_c nft list table inet orvelvpn_killswitch >/dev/null || fail "$1: no kill switch table"
  pass "$1: blocked"
}
hostile_asked() { grep -c "$NAME" "$WORK/hostile.log" 2>/dev/null || true; }
client_vt() { pgrep -P "$CLI_PID" -f "^$VEERTUN "; }

topo_setup || fail "topology setup"
vt_private_state
mkdir -p "$WORK/home"

# The hostile resolver on the LAN, and the client namespace pointed at it.
ip -n "$NS_I" addr add "$HOSTILE4/24" dev "$VETH_I"
cat >"$WORK/dns_server.py" <<'PY'
# dns_server.py MODE ADDR PORT LOG MAP [CERT KEY]: answers A queries for the
# names in MAP ("name=a,b;name2=c") with those addresses, every other name
# with no records; logs each asked name. MODE udp: plain DNS; MODE doh: DNS
# over HTTPS (POST /dns-query) with the certificate CERT.
import http.server, socket, ssl, struct, sys
mode, addr, port, log, mapping = sys.argv[1:6]
names = {}
for item in mapping.split(";"):
    if item:
        n, a = item.split("=")
        names[n] = a.split(",")

def reply(q):
    if len(q) < 12:
        return None
    i, labels = 12, []
    while i < len(q) and q[i]:
        labels.append(q[i + 1:i + 1 + q[i]].decode("ascii", "replace").lower())
        i += 1 + q[i]
    qtype = struct.unpack("!H", q[i + 1:i + 3])[0]
    name = ".".join(labels)
    with open(log, "a") as f:
        f.write(name + "\n")
    question = q[12:i + 5]
    found = names.get(name, []) if qtype == 1 else []
    out = q[:2] + struct.pack("!HHHHH", 0x8180, 1, len(found), 0, 0) + question
    for a in found:
        out += b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 30, 4) + socket.inet_aton(a)
    return out

if mode == "udp":
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, int(port)))
    while True:
        q, peer = s.recvfrom(4096)
        r = reply(q)
        if r:
            s.sendto(r, peer)
else:
    class H(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            r = reply(body) or b""
            self.send_response(200)
            self.send_header("Content-Type", "application/dns-message")
            self.send_header("Content-Length", str(len(r)))
            self.end_headers()
            self.wfile.write(r)
        def log_message(self, *a):
            pass
    server = http.server.HTTPServer((addr, int(port)), H)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[6], sys.argv[7])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.serve_forever()
PY
bg "$NS_I" python3 "$WORK/dns_server.py" udp "$HOSTILE4" 53 "$WORK/hostile.log" "$NAME=$SERVER4,$TARGET4"
echo "nameserver $HOSTILE4" >"/etc/netns/$NS_C/resolv.conf"

# A test authority, trusted inside the client namespace only (its /etc/ssl
# is a copy with the authority added), and a certificate for 8.8.8.8.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$WORK/ca.key" \
  -out "$WORK/ca.pem" -days 2 -subj "/CN=hostile test CA" 2>/dev/null || fail "test CA"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$WORK/doh.key" \
  -out "$WORK/doh.csr" -subj "/CN=doh" 2>/dev/null || fail "DoH key"
printf 'subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\n' "$TUNNEL_DNS4" >"$WORK/doh.ext"
openssl x509 -req -in "$WORK/doh.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial \
  -out "$WORK/doh.pem" -days 2 -extfile "$WORK/doh.ext" 2>/dev/null || fail "DoH certificate"
cp -a /etc/ssl "/etc/netns/$NS_C/ssl"
cp "$WORK/ca.pem" "/etc/netns/$NS_C/ssl/certs/orvel-hostile-test-ca.pem"
cat "$WORK/ca.pem" >>"/etc/netns/$NS_C/ssl/certs/ca-certificates.crt"
openssl rehash "/etc/netns/$NS_C/ssl/certs" 2>/dev/null || c_rehash "/etc/netns/$NS_C/ssl/certs" >/dev/null
doh_start() {
  bg "$NS_I" python3 "$WORK/dns_server.py" doh "$TUNNEL_DNS4" 443 "$WORK/doh.log" "$NAME=$SERVER4" \
    "$WORK/doh.pem" "$WORK/doh.key"
  DOH_PID=$!
  wait_tcp "$NS_I" "$TUNNEL_DNS4" 443 || fail "the DoH server did not come up"
}
doh_stop() { kill "$DOH_PID"; wait "$DOH_PID" 2>/dev/null; }

LINK="vmess://$(printf '{"v":"2","ps":"netns","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$NAME" "$UUID" | base64 -w0)"

# Positive controls: the hostile resolver answers the name with both
# addresses, and the second one is a target that sees who comes directly.
for i in $(seq 50); do
  got=$(in_c getent ahostsv4 "$NAME" | awk '{print $1}' | sort -u | tr '\n' ' ')
  [ -n "$got" ] && break
  sleep 0.1
done
case "$got" in *"$SERVER4"*"$TARGET4"* | *"$TARGET4"*"$SERVER4"*) ;; *) fail "control: the hostile resolver answered '$got'" ;; esac
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "control: the target saw '$v'"
pass "control: the LAN resolver answers $NAME with $got; the target sees the client directly"

# 1. Without encrypted DNS and without the kill switch, the LAN's answer is
#    the fallback (said so), but only the server's own address, protocol
#    and port go past the tunnel: the second address stays inside it.
: >"$WORK/hostile.log"
cli_connect || fail "fallback: did not connect: $(tail -5 "$WORK/cli.log")"
grep -q "could not be looked up over encrypted DNS" "$WORK/cli.log" || fail "fallback: the log does not say the LAN resolver was used"
grep -q "Bypass: tcp,$SERVER4,10086\$" "$WORK/cli.log" || fail "fallback: not exactly the server's way out: $(grep Bypass "$WORK/cli.log")"
through_tunnel "fallback: the hostile answer's second address" "$(http_peer "http://$TARGET4:8080/")"
ip -n "$NS_C" rule show | grep -q "$TARGET4" && fail "fallback: a rule names $TARGET4"
cli_stop
pass "fallback without the kill switch: said so; only tcp $SERVER4:10086 bypasses"

# 2. With encrypted DNS the LAN resolver is not asked at all.
doh_start
: >"$WORK/hostile.log"
: >"$WORK/doh.log"
cli_connect || fail "encrypted: did not connect: $(tail -5 "$WORK/cli.log")"
grep -q "$NAME" "$WORK/doh.log" || fail "encrypted: the DoH server was not asked"
[ "$(hostile_asked)" = 0 ] || fail "encrypted: the LAN resolver was asked for $NAME"
grep -q "could not be looked up" "$WORK/cli.log" && fail "encrypted: a fallback was logged"
through_tunnel "encrypted: the target" "$(http_peer "http://$TARGET4:8080/")"
cli_stop
pass "encrypted DNS answered; the LAN resolver never heard the name"

# 3. Kill switch, encrypted DNS down, nothing known: refused, LAN not asked.
doh_stop
rm -rf "$WORK/home.k" && mkdir -p "$WORK/home.k"
: >"$WORK/hostile.log"
: >"$WORK/cli.log"
out=$(ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home.k" XDG_CONFIG_HOME="$WORK/home.k/.config" \
  timeout 60 "$CLI" --locale en connect --type vpn --kill-switch --socks-port 0 --http-port 0 - <"$WORK/link" 2>&1); rc=$?
[ "$rc" != 0 ] || fail "kill switch without encrypted DNS: connected"
echo "$out" | grep -q "no other resolver is asked" || fail "kill switch without encrypted DNS: unclear error: $out"
[ "$(hostile_asked)" = 0 ] || fail "kill switch without encrypted DNS: the LAN resolver was asked"
pass "kill switch without encrypted DNS: refused with a clear error; the LAN resolver never heard the name"

# 4. Reconnecting while the block stands: the address of the last good
#    connection is used (encrypted DNS cannot be reached through the block).
doh_start
cli_connect --kill-switch || fail "kill switch: did not connect: $(tail -5 "$WORK/cli.log")"
vt=$(client_vt) || fail "kill switch: no tunnel program"
kill -KILL "$vt"
wait_gone "$CLI_PID" 100 || fail "kill switch: the client did not end after its tunnel died"
CLI_PID=""
blocked "lost with the kill switch"
: >"$WORK/hostile.log"
cli_connect --kill-switch || fail "reconnect while blocked: $(tail -5 "$WORK/cli.log")"
grep -q "the address it had at the last connection is used: $SERVER4" "$WORK/cli.log" ||
  grep -q "Bypass: tcp,$SERVER4,10086" "$WORK/cli.log" || fail "reconnect while blocked: no address"
[ "$(hostile_asked)" = 0 ] || fail "reconnect while blocked: the LAN resolver was asked"
through_tunnel "reconnected under the block" "$(http_peer "http://$TARGET4:8080/")"
pass "reconnected from the block to $NAME without lifting it"

# 5. A stopped tunnel program (SIGSTOP) is a lost connection within seconds.
vt=$(client_vt) || fail "heartbeat: no tunnel program"
t0=$(date +%s%N)
kill -STOP "$vt"
wait_gone "$CLI_PID" 300; rc=$?
ms=$((($(date +%s%N) - t0) / 1000000))
kill -CONT "$vt" 2>/dev/null
[ "$rc" = 0 ] || fail "heartbeat: the client did not end within 30 s of a stopped tunnel"
CLI_PID=""
grep -q "stopped answering" "$WORK/cli.log" || fail "heartbeat: no word of it: $(tail -3 "$WORK/cli.log")"
pass "a stopped tunnel program ended the connection after $ms ms"
wait_gone "$vt" 100 || kill -KILL "$vt" 2>/dev/null
blocked "after the stopped tunnel"

# 6. The terminal closed: the client runs in a pseudo-terminal that goes
#    away. The block stays, the next start sees it in place.
cp "$TOPO_DIR/../support/in_a_terminal.py" "$WORK/in_a_terminal.py"
: >"$WORK/pty.log"
ip netns exec "$NS_C" $VT_PRIVATE env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
  python3 "$WORK/in_a_terminal.py" "$WORK/pty.log" sh -c "exec '$CLI' --locale en connect --type vpn --kill-switch --socks-port 0 --http-port 0 - <'$WORK/link'" &
PTY_PID=$!
for i in $(seq 300); do
  grep -q "^status CONNECTED" "$WORK/pty.log" && break
  sleep 0.1
done
grep -q "^status CONNECTED" "$WORK/pty.log" || fail "terminal: did not connect: $(tail -5 "$WORK/pty.log")"
CLI_PID=$(pgrep -f -n "^$CLI --locale en connect --type vpn --kill-switch") || fail "terminal: no client"
kill -TERM "$PTY_PID"
wait "$PTY_PID" 2>/dev/null
PTY_PID=""
wait_gone "$CLI_PID" 150 || fail "terminal closed: the client kept running"
CLI_PID=""
sleep 1
blocked "terminal closed"
out=$(cli servers 2>&1)
echo "$out" | grep -q "still blocks all traffic" || fail "terminal closed: the next start did not see the block: $out"
pass "terminal closed: the block held, the next start checked it"

# 7. A block that went away (removed behind the client's back) is not
#    claimed: the next start puts it back and says so.
in_c nft delete table inet orvelvpn_killswitch || fail "could not remove the table"
out=$(cli servers 2>&1)
echo "$out" | grep -q "was gone and has been put back" || fail "missing block: not seen: $out"
blocked "missing block put back"
out=$(cli disconnect 2>&1); rc=$?
[ "$rc" = 0 ] || fail "disconnect: status $rc: $out"
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "after disconnect: '$v'"
pass "a missing block was put back and reported; disconnect lifted it"

# 8. Share links on standard input never show on the command line.
cli_connect || fail "stdin: did not connect"
tr '\0' ' ' <"/proc/$CLI_PID/cmdline" | grep -q "vmess://" && fail "stdin: the link is on the command line"
cli_stop
pass "connect - read the link from standard input; ps shows none"

PASSED=1
echo "PASS"

# Sourced by the client tests in network namespaces (after
# netns_topology.sh): what the targets saw, and the state of the client
# namespace's routes, links and ruleset.

fail() {
  echo "FAIL: $*"
  exit 1
}
pass() { echo "ok: $*"; }

# The exit trap of a test that runs orvelvpn-cli in the client namespace
# (CLI_PID, its output in $WORK/cli.log): stops the client the way a user
# does, shows the end of its output unless the test passed, and takes the
# topology down.
CLI_PID=""
cli_test_cleanup() {
  if [ -n "$CLI_PID" ] && kill -0 "$CLI_PID" 2>/dev/null; then
    kill -INT "$CLI_PID"
    wait "$CLI_PID" 2>/dev/null
  fi
  if [ -n "$WORK" ] && [ -s "$WORK/cli.log" ] && [ "${PASSED:-0}" != 1 ]; then
    echo "--- orvelvpn-cli's output"
    tail -n 40 "$WORK/cli.log"
  fi
  topo_teardown
}

http_peer() { in_c curl -sS -g --max-time 5 "$@" 2>&1; }
udp_peer() {
  in_c python3 - "$1" <<'PY' 2>&1
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.sendto(b"ping", (sys.argv[1], 9999))
print(s.recvfrom(2048)[0].decode())
PY
}
dns_source() {
  : >"$WORK/dns.log"
  local got
  got=$(in_c getent ahostsv4 "probe$RANDOM.test" | awk 'NR==1{print $1}')
  [ "$got" = "$TARGET4" ] || { echo "no answer (got '$got')"; return; }
  head -n1 "$WORK/dns.log"
}
snapshot() {
  {
    echo "# ip route"
    ip -n "$NS_C" route show table main
    echo "# ip -6 route"
    ip -n "$NS_C" -6 route show table main
    echo "# ip rule"
    ip -n "$NS_C" rule show
    echo "# ip -6 rule"
    ip -n "$NS_C" -6 rule show
    echo "# the tunnel's table"
    ip -n "$NS_C" route show table 2110
    ip -n "$NS_C" -6 route show table 2110
    echo "# resolv.conf"
    in_c cat /etc/resolv.conf
    echo "# nft"
    in_c nft list ruleset
    echo "# links"
    ip -n "$NS_C" -br link | awk '{print $1}'
  } >"$WORK/$1"
}
same_as_before() {
  snapshot after
  if ! diff -u "$WORK/before" "$WORK/after"; then
    fail "$1: routes, links or ruleset differ from before (diff above)"
  fi
  pass "$1: ip route, ip -6 route, links and nft ruleset as before"
}
# intact LABEL HOST: 16 MB down and 8 MB up through whatever carries the
# client's traffic arrive byte for byte (a download of random_bytes(N) from
# the target and an upload whose SHA-256 the target sends back).
intact() {
  local n=16000000 want got
  want=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import hashlib, netns_servers as s
h = hashlib.sha256()
for c in s.random_chunks(int(sys.argv[2])): h.update(c)
print(h.hexdigest())' "$TOPO_DIR" "$n")
  got=$(in_c curl -sS -g --max-time 60 "http://$2:8080/random/$n" | sha256sum | cut -d' ' -f1)
  [ "$got" = "$want" ] || fail "$1: the download arrived altered (sha256 $got, want $want)"
  head -c 8000000 /dev/urandom >"$WORK/upload"
  want=$(sha256sum "$WORK/upload" | cut -d' ' -f1)
  got=$(in_c curl -sS -g --max-time 60 --data-binary "@$WORK/upload" -H "Content-Type: application/octet-stream" "http://$2:8080/digest")
  [ "$got" = "$want" ] || fail "$1: the upload arrived altered (the target saw sha256 '$got', want $want)"
  pass "$1: 16 MB down and 8 MB up arrived intact"
}

through_tunnel() {
  case "$2" in
    "$CLIENT4" | "$CLIENT6") fail "$1: arrived from the client's own address $2" ;;
    "" | *[!0-9a-f.:]*) fail "$1: no answer ($2)" ;;
  esac
  pass "$1 arrived from $2"
}

# waits up to $2 tenths of a second for process $1 to end; gives its status.
wait_gone() {
  local i
  for i in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && return 124
  wait "$1"
}


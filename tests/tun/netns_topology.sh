# Sourced by the tunnel test and benchmark: builds two network namespaces,
# "internet" (the proxy server and the targets) and "client" (a stand-in core
# and VeerTun), and removes everything again in topo_teardown.
#
# Needs: VEERTUN, XRAY, TOPO_DIR (this folder) set by the caller; root.

ID=$$
NS_I="vtinet$ID"
NS_C="vtcli$ID"
VETH_I="vei$ID"
VETH_C="vec$ID"
TUN_DEV="vt$ID"
WORK=""
TOPO_PIDS=()
UUID="5783a3e7-e373-51cd-8642-c83782b807c5"
SOCKS_PORT=10808

TARGET4=203.0.113.10
TARGET6=2001:db8:99::10
# The link between the namespaces uses documentation addresses, not private
# ones: VeerTun refuses private addresses as proxy servers (bypass).
SERVER4=192.0.2.1
RESOLVER4=192.0.2.53
CLIENT4=192.0.2.2
SERVER6=2001:db8:231::1
CLIENT6=2001:db8:231::2
# VeerTun points the resolver at the tunnel's DNS address while connected
# (8.8.8.8 unless the client says otherwise): the "internet" namespace
# answers there itself, so nothing leaves the test's namespaces.
TUNNEL_DNS4=8.8.8.8

# topo_preflight TOOL...: exits 77 (skipped) without root or network
# namespaces, 1 when a tool is missing.
topo_preflight() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root"
    exit 77
  fi
  local probe="vtprobe$$" tool
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "SKIP: cannot create network namespaces"
    exit 77
  fi
  ip netns del "$probe"
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
  done
}

topo_teardown() {
  local pid
  for pid in "${TOPO_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${TOPO_PIDS[@]}"; do
    wait "$pid" 2>/dev/null
  done
  ip netns del "$NS_C" 2>/dev/null
  ip netns del "$NS_I" 2>/dev/null
  rm -rf "/etc/netns/$NS_C"
  [ -n "$WORK" ] && rm -rf "$WORK"
}

in_i() { ip netns exec "$NS_I" "$@"; }
in_c() { ip netns exec "$NS_C" "$@"; }

# wait_tcp NS ADDR PORT: until something listens there (10 s at most).
wait_tcp() {
  local i
  for i in $(seq 100); do
    ip netns exec "$1" python3 -c "import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 1)" "$2" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $2 port $3 in $1" >&2
  return 1
}

# bg NS CMD...: runs a command in a namespace in the background.
bg() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@" &
  TOPO_PIDS+=($!)
}

topo_setup() {
  WORK=$(mktemp -d /tmp/veertun-test.XXXXXX)
  ip netns add "$NS_I" || return 1
  ip netns add "$NS_C" || return 1
  ip -n "$NS_I" link set lo up
  ip -n "$NS_C" link set lo up
  ip link add "$VETH_I" netns "$NS_I" type veth peer name "$VETH_C" netns "$NS_C" || return 1

  ip -n "$NS_I" addr add "$SERVER4/24" dev "$VETH_I"
  ip -n "$NS_I" addr add "$RESOLVER4/24" dev "$VETH_I"
  ip -n "$NS_I" addr add "$SERVER6/64" dev "$VETH_I" nodad
  ip -n "$NS_I" link set "$VETH_I" up
  # The targets live on an interface of their own; where the kernel has no
  # dummy driver, loopback holds them just as well.
  local tdev=tgt0
  if ! ip -n "$NS_I" link add "$tdev" type dummy 2>/dev/null; then
    tdev=lo
  fi
  ip -n "$NS_I" link set "$tdev" up
  ip -n "$NS_I" addr add "$TARGET4/32" dev "$tdev"
  ip -n "$NS_I" addr add "$TARGET6/128" dev "$tdev" nodad
  ip -n "$NS_I" addr add "$TUNNEL_DNS4/32" dev "$tdev"

  ip -n "$NS_C" addr add "$CLIENT4/24" dev "$VETH_C"
  ip -n "$NS_C" addr add "$CLIENT6/64" dev "$VETH_C" nodad
  ip -n "$NS_C" link set "$VETH_C" up
  ip -n "$NS_C" route add default via "$SERVER4"
  ip -n "$NS_C" -6 route add default via "$SERVER6"

  mkdir -p "/etc/netns/$NS_C"
  echo "nameserver $RESOLVER4" >"/etc/netns/$NS_C/resolv.conf"

  cat >"$WORK/server.json" <<JSON
{"log": {"loglevel": "warning"},
 "inbounds": [{"listen": "$SERVER4", "port": 10086, "protocol": "vmess",
               "settings": {"clients": [{"id": "$UUID"}]}}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
  cat >"$WORK/core.json" <<JSON
{"log": {"loglevel": "warning"},
 "inbounds": [{"listen": "127.0.0.1", "port": $SOCKS_PORT, "protocol": "socks",
               "settings": {"auth": "noauth", "udp": true}}],
 "outbounds": [{"protocol": "vmess",
                "settings": {"vnext": [{"address": "$SERVER4", "port": 10086,
                                        "users": [{"id": "$UUID", "security": "aes-128-gcm"}]}]}}]}
JSON
  cat >"$WORK/tun.yaml" <<YAML
tunnel:
  name: $TUN_DEV
  mtu: 8500
  ipv4: 198.18.0.1
  ipv6: 'fc00::1'
  multi-queue: false

socks5:
  address: 127.0.0.1
  port: $SOCKS_PORT
  udp: 'udp'
YAML

  local servers="$TOPO_DIR/netns_servers.py"
  bg "$NS_I" "$XRAY" run -c "$WORK/server.json" >"$WORK/server.log" 2>&1
  bg "$NS_I" python3 "$servers" http "$TARGET4" 8080
  bg "$NS_I" python3 "$servers" http "$TARGET6" 8080
  bg "$NS_I" python3 "$servers" udp "$TARGET4" 9999
  bg "$NS_I" python3 "$servers" dns "$RESOLVER4" 53 "$WORK/dns.log"
  bg "$NS_I" python3 "$servers" dns "$TUNNEL_DNS4" 53 "$WORK/dns.log"
  bg "$NS_C" "$XRAY" run -c "$WORK/core.json" >"$WORK/core.log" 2>&1
  wait_tcp "$NS_I" "$SERVER4" 10086 &&
    wait_tcp "$NS_I" "$TARGET4" 8080 &&
    wait_tcp "$NS_I" "$TARGET6" 8080 &&
    wait_tcp "$NS_C" 127.0.0.1 "$SOCKS_PORT"
}

# VeerTun's stdin is a fifo held open on fd 7; its answers go to $WORK/out.
# VT_WRAP, when set, is a program VeerTun is started through (it must exec
# VeerTun in the end, so that VT_PID is VeerTun's).
VT_PID=""
VT_READY_MS=""
# VT_PRIVATE, when set by vt_private_state, runs VeerTun with a state
# directory of the test's own as /run/orvelvpn (its lock and resolver
# backup), so that tests running beside each other do not share one lock.
VT_PRIVATE=""

# vt_private_state: from here on VeerTun (vt_start, vt_run) keeps its state
# in $WORK/run.
vt_private_state() {
  mkdir -p "$WORK/run"
  chmod 755 "$WORK/run"
  cat >"$WORK/private-run" <<'SH'
#!/bin/sh
# private-run DIR PROGRAM ARGS...: PROGRAM sees DIR as /run/orvelvpn.
dir=$1
shift
exec unshare -m --propagation private sh -c 'mkdir -p /run/orvelvpn && mount --bind "$0" /run/orvelvpn && exec "$@"' "$dir" "$@"
SH
  chmod 755 "$WORK/private-run"
  VT_PRIVATE="$WORK/private-run $WORK/run"
}

# vt_run ARGS...: runs VeerTun once in the client namespace (stdin from
# /dev/null), its answers on stdout.
vt_run() {
  ip netns exec "$NS_C" ${VT_PRIVATE:-} "$VEERTUN" "$@" </dev/null 2>>"$WORK/veertun.log"
}

# vt_start ARGS...: starts VeerTun in the client namespace and waits for READY.
vt_start() {
  rm -f "$WORK/in" "$WORK/out"
  mkfifo "$WORK/in"
  : >"$WORK/out"
  local t0
  t0=$(date +%s%N)
  ip netns exec "$NS_C" ${VT_WRAP:-} ${VT_PRIVATE:-} "$VEERTUN" "$WORK/tun.yaml" "$@" <"$WORK/in" >"$WORK/out" 2>>"$WORK/veertun.log" &
  VT_PID=$!
  exec 7>"$WORK/in"
  local i
  for i in $(seq 300); do
    if grep -q . "$WORK/out"; then
      break
    fi
    sleep 0.05
  done
  VT_READY_MS=$((($(date +%s%N) - t0) / 1000000))
  grep -qx "READY $TUN_DEV" "$WORK/out"
}

# vt_wait: waits for VeerTun to exit (10 s at most) and gives its status.
vt_wait() {
  local i
  for i in $(seq 100); do
    kill -0 "$VT_PID" 2>/dev/null || break
    sleep 0.1
  done
  wait "$VT_PID"
}

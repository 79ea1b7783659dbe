#!/usr/bin/env bash
# The Debian package as a user meets it. Root installs it with apt; an
# ordinary user then signs in and syncs with orvelvpn-cli, the window draws
# its login screen, and TUN mode goes through pkexec to a running polkitd;
# at last the package is purged and none of its files may remain.
#   user_test.sh BUILD_DIR
# BUILD_DIR is a release tree after scripts/package: its orvelvpn_*.deb, the
# Xray peer (the proxy server in the "internet" namespace) and
# orvelvpn-demo-panel. The same build is packaged once more under a lower
# version and installed first: the user signs in, and the package is then
# installed over it (an upgrade must keep the user's settings and sign-in).
# Needs root, apt, network namespaces; exit 77 where it cannot run.
set -u

BUILD=$(readlink -f "${1:?release build folder}")
DEB=$(ls "$BUILD"/orvelvpn_*_*.deb 2>/dev/null | head -n 1)
XRAY="$BUILD/peers/xray"
PANEL="$BUILD/bin/orvelvpn-demo-panel"
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
TOPO_DIR="$ROOT/tests/tun"
VEERTUN=/usr/libexec/orvelvpn/VeerTun

. "$TOPO_DIR/netns_topology.sh"
topo_preflight python3 curl nft xvfb-run apt-get useradd runuser setsid dbus-daemon
. "$TOPO_DIR/netns_checks.sh"

POLKITD=/usr/lib/polkit-1/polkitd
[ -x "$POLKITD" ] || fail "no polkitd at $POLKITD"
if dpkg-query -W -f='${Status}' orvelvpn 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: orvelvpn is installed on this machine; the test installs and purges it"
  exit 77
fi

USER_NAME="orvelpkg$$"
RULE="/etc/polkit-1/rules.d/49-orvelvpn-test-$$.rules"
STARTED_BUS=""
STARTED_POLKITD=""
CLI_PID=""
PANEL_PID=""
cleanup_all() {
  [ -n "$CLI_PID" ] && kill -INT "$CLI_PID" 2>/dev/null
  [ -n "${CLI_RUN:-}" ] && wait_gone "$CLI_RUN" 100
  if [ -n "$WORK" ] && [ -s "$WORK/cli.log" ] && [ "${PASSED:-0}" != 1 ]; then
    echo "--- orvelvpn-cli's output"
    tail -n 40 "$WORK/cli.log"
  fi
  [ -n "$PANEL_PID" ] && kill "$PANEL_PID" 2>/dev/null
  rm -f "$RULE"
  [ -n "$STARTED_POLKITD" ] && kill "$STARTED_POLKITD" 2>/dev/null
  if [ -n "$STARTED_BUS" ]; then
    kill "$STARTED_BUS" 2>/dev/null
    rm -f /run/dbus/pid /run/dbus/system_bus_socket
  fi
  if dpkg-query -W -f='${Status}' orvelvpn 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq orvelvpn >/dev/null 2>&1
  fi
  id "$USER_NAME" >/dev/null 2>&1 && userdel -r "$USER_NAME" 2>/dev/null
  topo_teardown
}
trap cleanup_all EXIT

# --- root: the namespaces, the demo panel, the user -----------------------------
topo_setup || fail "topology setup"
LINK="vmess://$(printf '{"v":"2","ps":"netns","add":"%s","port":"10086","id":"%s","aid":"0","scy":"aes-128-gcm","net":"tcp","type":"none","tls":""}' "$SERVER4" "$UUID" | base64 -w0)"
echo "$LINK" >"$WORK/links.txt"
# The panel lists the proxy server of the "internet" namespace; it listens on
# the client namespace's loopback.
( cd "$ROOT" && in_c bash -c '. scripts/lib/demo-store.sh; demo_panel "$1" "$2" --links "$3" && echo "$PANEL_PID $PORT" >"$2/panel.pid"' \
    sh "$(dirname "$PANEL")" "$WORK" "$WORK/links.txt" ) >"$WORK/panel-start.log" 2>&1 </dev/null \
  || fail "the demo panel did not start: $(cat "$WORK/panel-start.log")"
read -r PANEL_PID PORT <"$WORK/panel.pid"

useradd -m -s /bin/sh "$USER_NAME" || fail "useradd"
UHOME=$(getent passwd "$USER_NAME" | cut -d: -f6)
sed "s|127.0.0.1:8787|127.0.0.1:$PORT|g" "$ROOT/deployment/default.json" >"$UHOME/deployment.json"
chown "$USER_NAME:" "$UHOME/deployment.json"
STORE="$UHOME/.local/share/OrvelVPN/OrvelVPN/preferences.json"

# as_user CMD...: the installed program as the user, in the client namespace,
# with no terminal (so polkit has no text agent to fall back on).
as_user() {
  ip netns exec "$NS_C" runuser -u "$USER_NAME" -- env -i HOME="$UHOME" USER="$USER_NAME" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 ORVELVPN_DEPLOYMENT="$UHOME/deployment.json" setsid -w "$@"
}

# --- install the older package; the user signs in ------------------------------------
[ -f "$DEB" ] || fail "no orvelvpn_*.deb in $BUILD (scripts/package makes it)"
[ -x "$XRAY" ] && [ -x "$PANEL" ] || fail "no Xray peer or demo panel in $BUILD"
this_version=$(dpkg-deb -f "$DEB" Version)
mkdir -p "$WORK/older"
(cd "$BUILD" && cpack -G DEB -B "$WORK/older" -D CPACK_PACKAGE_VERSION="$this_version~older") >"$WORK/cpack.log" 2>&1 \
  || fail "cpack of the older package: $(tail -n 20 "$WORK/cpack.log")"
OLDER_DEB=$(ls "$WORK"/older/orvelvpn_*.deb | head -n 1)
[ ! -e /usr/bin/orvelvpn-cli ] && [ ! -e "$VEERTUN" ] || fail "files of the package exist before it is installed"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$OLDER_DEB" >"$WORK/apt-older.log" 2>&1 \
  || fail "apt-get install of the older package: $(tail -n 20 "$WORK/apt-older.log")"
older_version=$(dpkg-query -W -f='${Version}' orvelvpn)
pass "installed the older package ($older_version) with apt"

echo demo12345 | as_user orvelvpn-cli login demo@orvelvpn.local >"$WORK/login.log" 2>&1 \
  || fail "login as $USER_NAME: $(cat "$WORK/login.log")"
as_user orvelvpn-cli sync >"$WORK/sync.log" 2>&1 </dev/null || fail "sync as $USER_NAME: $(cat "$WORK/sync.log")"
index=$(as_user orvelvpn-cli servers --json </dev/null | python3 -c '
import json, sys
servers = json.load(sys.stdin)
print(next(i for i, s in enumerate(servers) if (s.get("data") or "").startswith("vmess://")))') \
  || fail "the synced server list has no vmess server"
as_user orvelvpn-cli use "$index" >/dev/null </dev/null || fail "use $index"
# A setting away from its default (true), to find again after the upgrade.
auto_update_off() {
  as_user orvelvpn-cli settings show </dev/null | python3 -c '
import json, sys
sys.exit(0 if json.load(sys.stdin).get("IS_AUTO_UPDATE_SERVER") is False else 1)'
}
auto_update_off && fail "IS_AUTO_UPDATE_SERVER is off before it was set"
as_user orvelvpn-cli settings set IS_AUTO_UPDATE_SERVER false >/dev/null </dev/null || fail "settings set"
auto_update_off || fail "settings set IS_AUTO_UPDATE_SERVER false did not hold"
[ "$(stat -c %U "$STORE")" = "$USER_NAME" ] || fail "the store $STORE is not the user's own"
pass "$USER_NAME signed in to the demo panel and synced (server $index, the store in the user's home)"

# --- upgrade: the package of this version over the older one -----------------------------
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/apt.log" 2>&1 \
  || fail "apt-get install of the package: $(tail -n 20 "$WORK/apt.log")"
version=$(dpkg-query -W -f='${Version}' orvelvpn)
[ "$version" != "$older_version" ] || fail "the upgrade left version $version"
auto_update_off || fail "the upgrade lost the user's setting IS_AUTO_UPDATE_SERVER"
# Still signed in: the stored token syncs without a new login.
as_user orvelvpn-cli sync >"$WORK/sync2.log" 2>&1 </dev/null || fail "sync after the upgrade: $(cat "$WORK/sync2.log")"
as_user orvelvpn-cli servers </dev/null | grep -q . || fail "no servers after the upgrade"
pass "upgraded $older_version -> $version: the setting, the sign-in and the servers were kept"

# --- the installed layout -----------------------------------------------------------------------
[ "$(stat -c '%U:%G %a' "$VEERTUN")" = "root:root 755" ] || fail "VeerTun is $(stat -c '%U:%G %a' "$VEERTUN")"
grep -q ">$VEERTUN</annotate>" /usr/share/polkit-1/actions/org.orvelvpn.veertun.policy \
  || fail "the polkit action does not name $VEERTUN"
appstreamcli validate --no-net /usr/share/metainfo/org.orvelvpn.OrvelVPN.metainfo.xml >"$WORK/appstream.log" 2>&1 \
  || fail "appstreamcli: $(cat "$WORK/appstream.log")"
for page in orvelvpn orvelvpn-cli; do
  man -l -Tutf8 "/usr/share/man/man1/$page.1.gz" >/dev/null 2>&1 || zcat "/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' \
    || fail "no readable man page for $page"
done
pass "layout: VeerTun root:root 0755 and named by the polkit action; metainfo valid; man pages"

# --- the window draws its login screen --------------------------------------------------------
shot="$UHOME/login.png"
as_user env QML_IMPORT_TRACE=1 xvfb-run -a -s "-screen 0 1280x1024x24" orvelvpn --screenshot /login "$shot" </dev/null >"$WORK/shot.log" 2>&1 \
  || fail "the installed window did not draw /login: $(tail -n 20 "$WORK/shot.log")"
python3 - "$shot" <<'PY' || fail "the login screenshot is not a drawn screen"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, w = 8, b"", 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and ctype in (2, 6), f"colour type {ctype}"
        bpp = 3 if ctype == 2 else 4
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
raw, stride, prev, colours = zlib.decompress(idat), w * bpp, bytearray(w * bpp), set()
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)][f]
        line[i] = (line[i] + pred) & 0xFF
    colours.update(bytes(line[i:i + 3]) for i in range(0, stride, bpp * 4))
    prev = line
print(f"login screenshot {w}x{h}, {len(colours)} colours")
assert w >= 300 and h >= 500, "too small"
assert len(colours) > 40, "nearly one colour: nothing was drawn"
PY
pass "the installed window drew its login screen as $USER_NAME"
# Every QML module it loaded comes from a package the package depends on
# (no linker sees them, so dpkg-shlibdeps cannot).
depends=$(dpkg-query -W -f='${Depends}' orvelvpn | tr ',' '\n' | sed 's/^ *//; s/ .*//')
modules=$(grep -o '/usr/lib/[^ "]*/qt6/qml/[^ "]*/qmldir' "$WORK/shot.log" | sort -u)
[ -n "$modules" ] || fail "the import trace names no QML module"
for qmldir in $modules; do
  owner=$(dpkg -S "$qmldir" 2>/dev/null | cut -d: -f1 | head -n 1)
  echo "$depends" | grep -qx "$owner" || fail "the window loads $qmldir from '$owner', which the package does not depend on"
done
pass "the window's $(echo "$modules" | wc -l) QML modules all come from packages in Depends"

# --- polkit: a system bus and polkitd ---------------------------------------------------------
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  mkdir -p /run/dbus
  rm -f /run/dbus/pid /run/dbus/system_bus_socket
  STARTED_BUS=$(dbus-daemon --system --fork --print-pid) || fail "cannot start a system bus"
fi
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
    string:org.freedesktop.PolicyKit1 >/dev/null 2>&1; then
  # The bus lets only the polkitd user own polkit's name.
  runuser -u polkitd -- "$POLKITD" --no-debug >"$WORK/polkitd.log" 2>&1 &
  STARTED_POLKITD=$!
fi
# authorised: does polkit give the user the action now (pkcheck for a
# process of the user's own)?
authorised() {
  runuser -u "$USER_NAME" -- setsid -w sh -c 'exec pkcheck --action-id org.orvelvpn.veertun --process $$' \
    </dev/null >/dev/null 2>&1
}
wait_authorised() {  # wait_authorised yes|no
  local i
  for i in $(seq 50); do
    if authorised; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
    sleep 0.2
  done
  return 1
}
wait_authorised no || fail "polkit grants the action before any rule"
cat >"$RULE" <<JS
// Written by the package test; removed when it ends.
polkit.addRule(function(action, subject) {
  if (action.id == "org.orvelvpn.veertun" && subject.user == "$USER_NAME") return polkit.Result.YES;
});
JS
wait_authorised yes || fail "polkitd did not take the rule up: $(cat "$WORK/polkitd.log" 2>/dev/null)"
pass "polkitd answers; the rule grants org.orvelvpn.veertun to $USER_NAME"

# --- TUN mode through pkexec -------------------------------------------------------------------
snapshot before
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "control HTTP v4: saw '$v'"
pass "control: HTTP v4 from $v"

cli_connect() {
  : >"$WORK/cli.log"
  as_user orvelvpn-cli connect --type vpn --socks-port 0 --http-port 0 </dev/null >"$WORK/cli.log" 2>&1 &
  CLI_RUN=$!
  local i
  for i in $(seq 300); do
    grep -q "^status CONNECTED" "$WORK/cli.log" && return 0
    kill -0 "$CLI_RUN" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# VeerTun runs one tunnel per machine: another test's must end first.
for i in $(seq 240); do
  pgrep -x VeerTun >/dev/null || break
  [ "$i" = 240 ] && fail "another VeerTun still runs on this machine after 2 minutes"
  sleep 0.5
done
t0=$(date +%s%N)
cli_connect || fail "connect --type vpn as $USER_NAME did not connect"
CLI_PID=$(pgrep -u "$USER_NAME" -f '^orvelvpn-cli connect') || fail "no orvelvpn-cli of the user"
pass "connected in TUN mode as $USER_NAME after $((($(date +%s%N) - t0) / 1000000)) ms"
vt=$(pgrep -u root -f "^$VEERTUN ") || fail "no tunnel program running as root"
[ "$(ps -o ppid= -p "$vt" | tr -d ' ')" = "$CLI_PID" ] || fail "VeerTun ($vt) is not the user's client's child"
pass "VeerTun runs as root, started by the user's client through pkexec"
through_tunnel "HTTP v4" "$(http_peer "http://$TARGET4:8080/")"
through_tunnel "HTTP v6" "$(http_peer "http://[$TARGET6]:8080/")"
kill -INT "$CLI_PID"
wait_gone "$CLI_RUN" 150; rc=$?
[ "$rc" = 0 ] || fail "stop: the client ended with status $rc"
CLI_PID=""
pgrep -f "^$VEERTUN " >/dev/null && fail "VeerTun still runs after the client stopped"
same_as_before "after stop"

# The terminal closed under a connection with the kill switch: the user's
# client runs in a pseudo-terminal that goes away. Neither it nor VeerTun
# (root, through pkexec) may lift the block on the hang-up; the next start
# checks the block (through pkexec) before it reports it; a disconnect
# lifts it.
# The user's own copy: the test's folder is closed to the user.
cp "$ROOT/tests/support/in_a_terminal.py" "$UHOME/in_a_terminal.py"
PTY_LOG="$UHOME/pty.log"
rm -f "$PTY_LOG"
chown "$USER_NAME" "$UHOME/in_a_terminal.py"
ip netns exec "$NS_C" runuser -u "$USER_NAME" -- env -i HOME="$UHOME" USER="$USER_NAME" \
  PATH=/usr/bin:/bin python3 "$UHOME/in_a_terminal.py" "$PTY_LOG" \
  orvelvpn-cli --locale en connect --type vpn --kill-switch --socks-port 0 --http-port 0 &
PTY_RUN=$!
for i in $(seq 300); do
  grep -qs "^status CONNECTED" "$PTY_LOG" && break
  sleep 0.1
done
grep -q "^status CONNECTED" "$PTY_LOG" || fail "kill switch in a terminal: did not connect: $(tail -n 5 "$PTY_LOG")"
CLI_PID=$(pgrep -u "$USER_NAME" -f '^orvelvpn-cli --locale en connect') || fail "no orvelvpn-cli of the user in the terminal"
vt=$(pgrep -u root -f "^$VEERTUN ") || fail "kill switch in a terminal: no tunnel program"
[ "$(ps -o sid= -p "$vt" | tr -d ' ')" = "$vt" ] || fail "VeerTun is not in a session of its own"
# The terminal's holder is the user's python (runuser stays its parent).
pty_holder=$(pgrep -u "$USER_NAME" -f "in_a_terminal.py") || fail "no terminal holder of the user"
kill -TERM $pty_holder
wait "$PTY_RUN" 2>/dev/null
for i in $(seq 150); do kill -0 "$CLI_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$CLI_PID" 2>/dev/null && fail "terminal closed: the user's client kept running"
CLI_PID=""
for i in $(seq 100); do kill -0 "$vt" 2>/dev/null || break; sleep 0.1; done
v=$(http_peer "http://$TARGET4:8080/") && fail "terminal closed: traffic got out directly: '$v'"
in_c nft list table inet orvelvpn_killswitch >/dev/null || fail "terminal closed: the block is gone"
out=$(as_user orvelvpn-cli --locale en servers </dev/null 2>&1)
echo "$out" | grep -q "still blocks all traffic" || fail "terminal closed: the next start did not report the checked block: $out"
out=$(as_user orvelvpn-cli --locale en disconnect </dev/null 2>&1) || fail "disconnect after the hang-up: $out"
v=$(http_peer "http://$TARGET4:8080/"); [ "$v" = "$CLIENT4" ] || fail "after the disconnect: saw '$v'"
same_as_before "after the hang-up and the disconnect"
pass "terminal closed as $USER_NAME: VeerTun in its own session, the block held and was checked, disconnect lifted it"

# Without the rule: refused, nothing changed.
rm -f "$RULE"
wait_authorised no || fail "polkit still grants the action after the rule was removed"
as_user orvelvpn-cli --locale en connect --type vpn --socks-port 0 --http-port 0 </dev/null >"$WORK/cli.log" 2>&1 &
CLI_RUN=$!
wait_gone "$CLI_RUN" 300; rc=$?
[ "$rc" = 1 ] || fail "without the rule: the client ended with status $rc (wanted 1): $(tail -n 5 "$WORK/cli.log")"
grep -q "TUN mode needs administrator rights" "$WORK/cli.log" || fail "without the rule: no clear message: $(cat "$WORK/cli.log")"
pgrep -f "^$VEERTUN " >/dev/null && fail "without the rule: a tunnel program runs"
in_c nft list table inet orvelvpn_killswitch >/dev/null 2>&1 && fail "without the rule: a kill-switch table exists"
same_as_before "refused without the rule"
pass "without the rule: refused with status 1, nothing changed"

# --- purge -----------------------------------------------------------------------------------
dpkg-query -L orvelvpn >"$WORK/files"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq orvelvpn >"$WORK/purge.log" 2>&1 \
  || fail "apt-get remove --purge: $(tail -n 20 "$WORK/purge.log")"
left=""
while read -r f; do
  # Shared folders (/usr/share/man, …) stay; files and our own folders must go.
  if [ -e "$f" ] && { [ ! -d "$f" ] || [[ "$f" == */orvelvpn ]]; }; then left+=" $f"; fi
done <"$WORK/files"
[ -z "$left" ] || fail "left after the purge:$left"
[ -f "$STORE" ] || fail "the purge removed the user's store"
pass "purged: none of the package's $(wc -l <"$WORK/files") paths remain; the user's store stays"

PASSED=1
echo "PASS"

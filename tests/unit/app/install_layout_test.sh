#!/bin/sh
# Installs the build into a fresh folder and checks the layout the package
# ships and a desktop finds the program by.
# usage: install_layout_test.sh BUILD_DIR ROOT DESKTOP_FILE_VALIDATE WITH_LIBCORE(yes|no) CONFIGURED_PREFIX
set -eu
build="$1" root="$2" validate="$3" with_core="$4" prefix="$5"
fail() { echo "install layout: $*" >&2; exit 1; }

rm -rf "$root"
cmake --install "$build" --prefix "$root" >/dev/null

[ -x "$root/bin/orvelvpn" ] || fail "bin/orvelvpn is missing or not executable"
[ -x "$root/bin/orvelvpn-cli" ] || fail "bin/orvelvpn-cli is missing or not executable"
[ -x "$root/lib/orvelvpn/orvelvpn-web" ] || fail "lib/orvelvpn/orvelvpn-web (the web view) is missing"
[ ! -e "$root/bin/orvelvpn-web" ] || fail "the web view is in bin, where only the user's programs belong"
if [ "$with_core" = yes ]; then
  [ -f "$root/lib/orvelvpn/libcore.so" ] || fail "lib/orvelvpn/libcore.so is missing"
  [ "$(stat -c %a "$root/lib/orvelvpn/libcore.so")" = 644 ] || fail "libcore.so is not 0644"
  [ -x "$root/libexec/orvelvpn/VeerTun" ] || fail "libexec/orvelvpn/VeerTun (TUN mode) is missing"
  [ "$(stat -c %a "$root/libexec/orvelvpn/VeerTun")" = 755 ] || fail "VeerTun is not 0755"
fi
# The polkit action names the tunnel program where this installation put it:
# pkexec compares the path it is given with exactly this text.
policy="$root/share/polkit-1/actions/org.orvelvpn.veertun.policy"
[ -f "$policy" ] || fail "the polkit action was not installed"
grep -q ">$root/libexec/orvelvpn/VeerTun</annotate>" "$policy" || fail "the polkit action does not name $root/libexec/orvelvpn/VeerTun"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "the polkit action does not keep the authorisation"
# As a package is staged (cpack: its own prefix /usr under a DESTDIR),
# whatever prefix the tree was configured with ($prefix).
staged="$root.staged"
rm -rf "$staged"
DESTDIR="$staged" cmake --install "$build" --prefix /usr >/dev/null
spolicy="$staged/usr/share/polkit-1/actions/org.orvelvpn.veertun.policy"
grep -q ">/usr/libexec/orvelvpn/VeerTun</annotate>" "$spolicy" \
  || fail "staged under /usr (tree configured for $prefix), the action does not name /usr/libexec/orvelvpn/VeerTun: $(grep exec.path "$spolicy")"
[ -x "$staged/usr/libexec/orvelvpn/VeerTun" ] || [ "$with_core" != yes ] || fail "staged: no VeerTun under /usr/libexec/orvelvpn"
rm -rf "$staged"
entry="$root/share/applications/orvelvpn.desktop"
[ -f "$entry" ] || fail "share/applications/orvelvpn.desktop is missing"
"$validate" "$entry" || fail "desktop-file-validate refused the entry"
for line in 'Name=OrvelVPN' 'Exec=orvelvpn' 'Icon=orvelvpn' 'Categories=Network;' 'Type=Application'; do
  grep -qx "$line" "$entry" || fail "the entry has no line '$line'"
done
icon="$root/share/icons/hicolor/scalable/apps/orvelvpn.svg"
[ -f "$icon" ] || fail "the scalable icon is missing"
grep -q '<svg' "$icon" || fail "the icon is not an SVG"
# The bitmaps are PNGs of the size their folder says.
for size in 16 32 48 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/orvelvpn.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png") \
    || fail "$png is not a PNG"
  [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done
metainfo="$root/share/metainfo/org.orvelvpn.OrvelVPN.metainfo.xml"
[ -f "$metainfo" ] || fail "the AppStream metainfo is missing"
version=$(sed -n 's/^project(OrvelVPN VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo does not name version $version"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refused the metainfo"
fi
# Man pages for both programs; the CLI's lists its own commands.
for prog in orvelvpn orvelvpn-cli; do
  page="$root/share/man/man1/$prog.1.gz"
  [ -f "$page" ] || fail "no man page for $prog"
  zcat "$page" | grep -qi "^\.TH \"*$prog" || fail "$page has no title line for $prog"
done
for cmd in login servers connect; do
  zcat "$root/share/man/man1/orvelvpn-cli.1.gz" | grep -q "$cmd" || fail "the CLI's man page does not mention '$cmd'"
done
# The installed program runs (no window: --help ends before one opens).
QT_QPA_PLATFORM=offscreen "$root/bin/orvelvpn" --help | grep -q -- '--store' \
  || fail "the installed program does not run"
echo "install layout: ok"

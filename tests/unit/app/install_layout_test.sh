#!/bin/sh
# Installs the build into a fresh folder and checks the XDG layout a
# desktop finds the program by.
# usage: install_layout_test.sh BUILD_DIR ROOT DESKTOP_FILE_VALIDATE WITH_LIBCORE(yes|no)
set -eu
build="$1" root="$2" validate="$3" with_core="$4"
fail() { echo "install layout: $*" >&2; exit 1; }

rm -rf "$root"
cmake --install "$build" --prefix "$root" >/dev/null

[ -x "$root/bin/orvelvpn" ] || fail "bin/orvelvpn is missing or not executable"
[ -x "$root/bin/orvelvpn-web" ] || fail "bin/orvelvpn-web (the web view) is not beside the program"
if [ "$with_core" = yes ]; then
  [ -f "$root/bin/libcore.so" ] || fail "bin/libcore.so is not beside the program"
  [ -x "$root/bin/VeerTun/VeerTun" ] || fail "bin/VeerTun/VeerTun (TUN mode) is not beside the program"
fi
# The polkit action is a component of its own, naming the installed tunnel.
DESTDIR="$root/polkit-dest" cmake --install "$build" --prefix /opt/orvel --component polkit >/dev/null
policy="$root/polkit-dest/usr/share/polkit-1/actions/org.orvelvpn.veertun.policy"
[ -f "$policy" ] || fail "the polkit action was not installed"
grep -q '>/opt/orvel/bin/VeerTun/VeerTun</annotate>' "$policy" || fail "the polkit action does not name the installed tunnel"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "the polkit action does not keep the authorisation"
entry="$root/share/applications/orvelvpn.desktop"
[ -f "$entry" ] || fail "share/applications/orvelvpn.desktop is missing"
"$validate" "$entry" || fail "desktop-file-validate refused the entry"
for line in 'Name=OrvelVPN' 'Exec=orvelvpn' 'Icon=orvelvpn' 'Categories=Network;' 'Type=Application'; do
  grep -qx "$line" "$entry" || fail "the entry has no line '$line'"
done
icon="$root/share/icons/hicolor/scalable/apps/orvelvpn.svg"
[ -f "$icon" ] || fail "the scalable icon is missing"
grep -q '<svg' "$icon" || fail "the icon is not an SVG"
# The installed program runs (no window: --help ends before one opens).
QT_QPA_PLATFORM=offscreen "$root/bin/orvelvpn" --help | grep -q -- '--store' \
  || fail "the installed program does not run"
echo "install layout: ok"

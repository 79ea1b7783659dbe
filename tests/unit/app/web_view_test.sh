#!/usr/bin/env bash
# orvelvpn-web, the web view's own program, on a page of the demo panel under
# Xvfb: it shows only http and https, and its page script hides the site's
# header. Exit 77 where Qt WebEngine's QML module is not installed.
#   web_view_test.sh BIN_DIR QML_IMPORTS_DIR
set -u
bin="$1" imports="$2"
fail() { echo "web view: $*" >&2; exit 1; }
[ -f "$imports/QtWebEngine/qmldir" ] || { echo "SKIP: Qt WebEngine is not installed"; exit 77; }

# Refused before anything starts (no display needed).
for bad in "file:///etc/passwd" "javascript:alert(1)" "http://" "not a url"; do
  "$bin/orvelvpn-web" --url "$bad" >/dev/null 2>&1
  rc=$?
  [ "$rc" = 2 ] || fail "'$bad' was not refused (status $rc)"
done
echo "web view: non-web addresses refused"

work=$(mktemp -d)
PANEL_PID=""
trap 'kill $PANEL_PID 2>/dev/null; wait $PANEL_PID 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../../scripts/lib/demo-store.sh"
demo_panel "$bin" "$work" --no-proxies || fail "the demo panel did not start"
port=$PORT

# Chromium's sandbox does not run for root; the test turns it off on purpose.
# Chromium's own allocations are not ours to check for leaks.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:new_delete_type_mismatch=0"
out=$(timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$bin/orvelvpn-web" --url "http://127.0.0.1:$port/" --check-script 2>&1)
rc=$?
echo "$out" | grep -q "header hidden" || fail "the page script did not hide the header (status $rc): $(echo "$out" | tail -5)"
[ "$rc" = 0 ] || fail "status $rc after the check"
echo "web view: the panel's page loaded, its header hidden"

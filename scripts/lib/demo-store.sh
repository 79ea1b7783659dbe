# Sourced by scripts that need the window signed in to a private demo panel.
# demo_store BIN WORK: starts BIN/orvelvpn-demo-panel (with its v2ray servers)
# on a free loopback port with its state in WORK, writes WORK/deployment.json
# pointing at it, and prepares WORK/store.json through the command-line
# client: signed in as the demo account, the panel's vmess server chosen,
# proxy mode. Sets PANEL_PID, PORT and CLI (the client with that store).
# DEMO_LINKS, when set, is a file of share links the panel lists instead of
# its own servers.
demo_store() {
  local bin="$1" work="$2"
  # The panel offers the client's own version, so no update dialog covers the
  # screens (DEMO_UPDATE=1 keeps the panel's newer one).
  local update=()
  if [ "${DEMO_UPDATE:-0}" != 1 ]; then
    update=(--app-version "$(sed -n 's/^project(OrvelVPN VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
            --app-build "$(sed -n 's/^set(ORVEL_BUILD_NUMBER \([0-9]*\).*/\1/p' CMakeLists.txt)")
  fi
  [ -n "${DEMO_LINKS:-}" ] && update+=(--links "$DEMO_LINKS")
  demo_panel "$bin" "$work" "${update[@]}" || return 1
  sed "s|127.0.0.1:8787|127.0.0.1:$PORT|g" deployment/default.json >"$work/deployment.json"
  CLI=("$bin/orvelvpn-cli" --store "$work/store.json" --deployment "$work/deployment.json")
  echo demo12345 | "${CLI[@]}" login demo@orvelvpn.local >/dev/null
  local index
  index=$("${CLI[@]}" servers --json | python3 -c '
import json, sys
servers = json.load(sys.stdin)
print(next(i for i, s in enumerate(servers) if (s.get("data") or "").startswith("vmess://")))')
  "${CLI[@]}" use "$index" >/dev/null
  "${CLI[@]}" settings set CONNECTION_TYPE proxy >/dev/null
}

# demo_panel BIN WORK [PANEL ARGS...]: starts BIN/orvelvpn-demo-panel on a
# free loopback port with its state in WORK and waits until it listens. Sets
# PANEL_PID and PORT; on failure shows the panel's log and returns 1.
demo_panel() {
  local bin="$1" work="$2"
  shift 2
  "$bin/orvelvpn-demo-panel" --port 0 --state "$work/panel.json" "$@" >"$work/panel.log" 2>&1 &
  PANEL_PID=$!
  PORT=""
  for _ in $(seq 100); do
    PORT=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/panel.log" | head -1)
    [ -n "$PORT" ] && return 0
    sleep 0.2
  done
  cat "$work/panel.log" >&2
  echo "the demo panel did not start" >&2
  return 1
}

#!/bin/sh
# orvelvpn-cli import of a large server list from a loopback HTTP server,
# two builds side by side: each round runs both (which goes first alternates),
# once into an empty store and once into a store that already holds the list
# (a refresh). Prints wall, user and system seconds per run and the medians.
#
#   bench/import_cli.sh OLD_CLI NEW_CLI [SERVERS] [ROUNDS]
#
# The payload (all three layers) is written by bench_import from the same
# build directory as NEW_CLI's (build/release/bin by default: BENCH_IMPORT).
set -eu
old=$1
new=$2
servers=${3:-50000}
rounds=${4:-5}
bench_import=${BENCH_IMPORT:-$(dirname "$new")/bench_import}

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir "$work/www"
"$bench_import" --write-payload "$work/www/sub.txt" "$servers"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >"$work/http.log" 2>&1 &
server_pid=$!
url="http://127.0.0.1:$port/sub.txt"
for _ in $(seq 50); do
    curl -sf -o /dev/null -r 0-0 "$url" && break
    sleep 0.1
done

echo "payload: $(stat -c %s "$work/www/sub.txt") bytes, $servers servers; $(uptime)"
# run NAME CLI STORE: one import, its times appended to $work/NAME.times
run() {
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$2" --store "$3" import "$url" >"$work/out" 2>&1 || {
        echo "$1: import failed:"; cat "$work/out"; exit 1
    }
    count=$("$2" --store "$3" servers --json | grep -c '"data"')
    [ "$count" -eq "$servers" ] || { echo "$1: $count servers stored, not $servers"; exit 1; }
    read -r wall user sys <"$work/t"
    echo "$1 wall ${wall}s user ${user}s sys ${sys}s"
    echo "$wall $user $sys" >>"$work/$1.times"
}
for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then order="old new"; else order="new old"; fi
    for which in $order; do
        cli=$old
        [ "$which" = new ] && cli=$new
        rm -f "$work/$which.json"
        run "$which-empty" "$cli" "$work/$which.json"
        run "$which-refresh" "$cli" "$work/$which.json"
    done
done
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for kind in empty refresh; do
    for which in old new; do
        f="$work/$which-$kind.times"
        printf '%-13s median wall %ss user %ss sys %ss\n' "$which-$kind" \
            "$(cut -d' ' -f1 "$f" | median)" "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)"
    done
done
echo "$(uptime)"

# Finds the Go that builds the proxy core: GOROOT's, the machine's own in
# /usr/local/go, then the first on PATH, whichever is 1.26 or later first.
# Prints its path; fails when there is none.
orvel_find_go() {
  local candidate version
  for candidate in ${GOROOT:+"$GOROOT/bin/go"} /usr/local/go/bin/go $(type -a -P go 2>/dev/null); do
    [ -x "$candidate" ] || continue
    version="$("$candidate" env GOVERSION 2>/dev/null)" || continue
    if [[ "$version" =~ ^go1\.([0-9]+) ]] && (( BASH_REMATCH[1] >= 26 )); then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

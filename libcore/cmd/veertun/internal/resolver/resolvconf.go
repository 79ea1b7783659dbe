// Package resolver points the machine's resolver into the tunnel while it
// is up: systemd-resolved for the device, else the resolver file, whose
// original is kept and put back.
package resolver

import (
	"bufio"
	"fmt"
	"net/netip"
	"strings"
)

// resolvConfMarker starts the resolv.conf VeerTun writes; a file that does
// not start with it was rewritten by someone else since, and is left alone.
const resolvConfMarker = "# Written by VeerTun while the tunnel is up; the original comes back when it stops."

// tunnelResolvConf is the resolv.conf put in place while connected: the
// tunnel's DNS address as the only nameserver; search domains and options of
// the original are kept.
func tunnelResolvConf(original []byte, dns netip.Addr) []byte {
	var b strings.Builder
	b.WriteString(resolvConfMarker + "\n")
	sc := bufio.NewScanner(strings.NewReader(string(original)))
	for sc.Scan() {
		fields := strings.Fields(sc.Text())
		if len(fields) > 0 && (fields[0] == "search" || fields[0] == "domain" || fields[0] == "options") {
			b.WriteString(strings.Join(fields, " ") + "\n")
		}
	}
	fmt.Fprintf(&b, "nameserver %s\n", dns)
	return []byte(b.String())
}

// resolvedStubs are systemd-resolved's local addresses: the stub with its
// search domains and the one without.
var resolvedStubs = []string{"127.0.0.53", "127.0.0.54"}

// listsOnlyStub tells whether a resolver file names at least one
// nameserver and only resolved's stub addresses.
func listsOnlyStub(data []byte) bool {
	n := 0
	sc := bufio.NewScanner(strings.NewReader(string(data)))
	for sc.Scan() {
		fields := strings.Fields(sc.Text())
		if len(fields) < 2 || fields[0] != "nameserver" {
			continue
		}
		stub := false
		for _, a := range resolvedStubs {
			if fields[1] == a {
				stub = true
			}
		}
		if !stub {
			return false
		}
		n++
	}
	return n > 0
}

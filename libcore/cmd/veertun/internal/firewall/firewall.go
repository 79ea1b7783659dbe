// Package firewall is VeerTun's kill switch: an nftables table that lets
// through only the tunnel, the proxy servers and the local network.
package firewall

import (
	"fmt"
	"net/netip"
	"strings"

	"orvelvpn/libcore/cmd/veertun/internal/config"
)

// Table is the nftables table of the kill switch (family inet).
const Table = "orvelvpn_killswitch"

// KillSwitch is what the kill switch lets through.
type KillSwitch struct {
	Device string          // the tunnel device; "" for a block without a tunnel
	Bypass []config.Bypass // the proxy servers (already filtered)
	Local  []netip.Prefix  // connected private and link-local subnets
	// Uplinks are the interfaces of the default routes: nothing that
	// arrives there is forwarded into the tunnel (a LAN neighbour using
	// this machine as its gateway).
	Uplinks []string
}

// Ruleset is the nft script of the kill switch. The same accept
// set filters what the machine sends (output) and what it forwards for a
// container or a virtual machine (forward): loopback, the tunnel device
// (both ways when forwarding), the proxy servers, and the connected private
// and link-local subnets, which the routing leaves outside the tunnel too,
// except DNS to them: a LAN resolver would answer for the tunnel's own.
// Neighbour and router discovery and DHCP keep the machine on its link;
// they never leave it. Everything else is dropped.
func Ruleset(k KillSwitch) string {
	var b strings.Builder
	// Adding before deleting makes the delete succeed whether or not a table
	// is left from before; the whole script is one transaction, so a table
	// in place is replaced without a moment between.
	fmt.Fprintf(&b, "add table inet %s\ndelete table inet %s\n", Table, Table)
	fmt.Fprintf(&b, "table inet %s {\n", Table)
	for _, hook := range []string{"output", "forward"} {
		fmt.Fprintf(&b, "\tchain %s {\n", hook)
		fmt.Fprintf(&b, "\t\ttype filter hook %s priority 0; policy accept;\n", hook)
		rule := func(format string, args ...any) { fmt.Fprintf(&b, "\t\t"+format+"\n", args...) }
		if hook == "output" {
			rule(`oifname "lo" accept`)
		}
		if k.Device != "" {
			if hook == "forward" {
				for _, dev := range k.Uplinks {
					rule("iifname %q oifname %q drop", dev, k.Device)
				}
			}
			rule("oifname %q accept", k.Device)
			if hook == "forward" {
				rule("iifname %q accept", k.Device)
			}
		}
		for _, b := range k.Bypass {
			rule("%s", bypassAccept(b))
		}
		if hook == "output" {
			rule("icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept")
			rule("ip daddr 255.255.255.255 udp sport 68 udp dport 67 accept")
			rule("ip6 daddr ff02::1:2 udp sport 546 udp dport 547 accept")
		}
		for _, p := range k.Local {
			rule("%s daddr %s meta l4proto { tcp, udp } th dport 53 drop", ipFamily(p.Addr()), p)
			rule("%s daddr %s accept", ipFamily(p.Addr()), p)
		}
		rule("drop")
		b.WriteString("\t}\n")
	}
	b.WriteString("}\n")
	return b.String()
}

// bypassAccept lets through exactly the bypass: its address, protocol and
// port (range); the bare form every protocol and port of the address.
func bypassAccept(b config.Bypass) string {
	r := fmt.Sprintf("%s daddr %s", ipFamily(b.Addr), b.Addr)
	if !b.Bare() {
		r += fmt.Sprintf(" %s dport %d", b.Proto, b.PortLo)
		if b.PortHi != b.PortLo {
			r += fmt.Sprintf("-%d", b.PortHi)
		}
	}
	return r + " accept"
}

func ipFamily(a netip.Addr) string {
	if a.Is4() {
		return "ip"
	}
	return "ip6"
}

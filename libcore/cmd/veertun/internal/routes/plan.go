// Package routes decides and puts in place the tunnel's routing: a table of
// its own and policy rules ahead of the main table.
package routes

import (
	"fmt"
	"net/netip"

	"orvelvpn/libcore/cmd/veertun/internal/config"
)

// routeProtocol marks every route and policy rule VeerTun adds
// (rtm_protocol, FRA_PROTOCOL). A cleanup deletes exactly what carries it:
// the rules, the routes of the tunnel's table and, from earlier versions
// that routed through the main table, the main table's routes.
const routeProtocol = 211

// tunnelTable is the routing table of the tunnel: a default route through
// the device (and, for IPv6 without the device carrying it, an unreachable
// one). Policy rules placed before the main table send everything there but
// the proxy servers and the directly connected private and link-local
// subnets, so no route of the main table, however specific, takes a public
// destination past the tunnel.
const tunnelTable = 2110

// Rule priorities, all well before the main table's 32766. Lower comes first.
const (
	prioUplink = 2109 // forwarded from the uplink (a LAN neighbour): the main table, never the tunnel
	prioDNS    = 2110 // the tunnel's DNS address: into the tunnel, even on a LAN
	prioBypass = 2111 // a proxy server: the main table (around the tunnel)
	prioLocal  = 2112 // a connected private or link-local subnet: the main table
	prioTunnel = 2113 // everything else: the tunnel's table
)

// mainTable is the kernel's main routing table (RT_TABLE_MAIN).
const mainTable = 254

// sharedSpace is the carrier-grade NAT range (RFC 6598): not routed on the
// internet, so not a proxy server's address either.
var sharedSpace = netip.MustParsePrefix("100.64.0.0/10")

// isPrivate: RFC 1918, fc00::/7 and the shared address space.
func isPrivate(a netip.Addr) bool {
	return a.IsPrivate() || sharedSpace.Contains(a)
}

var (
	thisNetwork   = netip.MustParsePrefix("0.0.0.0/8")      // "this network" (RFC 791)
	benchmarking  = netip.MustParsePrefix("198.18.0.0/15")  // RFC 2544
	reserved4     = netip.MustParsePrefix("240.0.0.0/4")    // class E, broadcast included
	siteLocal     = netip.MustParsePrefix("fec0::/10")      // deprecated site-local (RFC 3879)
	nat64WellKnwn = netip.MustParsePrefix("64:ff9b::/96")   // RFC 6052
	nat64Local    = netip.MustParsePrefix("64:ff9b:1::/48") // RFC 8215
)

// nat64Embedded gives the IPv4 address an address of a NAT64 prefix stands
// for: the last 32 bits, as with the well-known /96 and the /96 networks
// taken from the local-use /48.
func nat64Embedded(a netip.Addr) (netip.Addr, bool) {
	if !a.Is6() || !(nat64WellKnwn.Contains(a) || nat64Local.Contains(a)) {
		return netip.Addr{}, false
	}
	b := a.As16()
	return netip.AddrFrom4([4]byte{b[12], b[13], b[14], b[15]}), true
}

// bypassRefusal says why an address must not be taken around the tunnel as
// a proxy server, or "" when it may. A subscription chooses these addresses;
// none of them may open a way past the tunnel to the LAN, the machine
// itself or the tunnel's own DNS server.
func bypassRefusal(a, dns netip.Addr) string {
	if v4, ok := nat64Embedded(a); ok {
		if why := bypassRefusal(v4, dns); why != "" {
			return fmt.Sprintf("NAT64 form of %s, %s", v4, why)
		}
	}
	switch {
	case a.IsUnspecified():
		return "unspecified"
	case a.IsLoopback():
		return "loopback"
	case a.IsMulticast():
		return "multicast"
	case a.IsLinkLocalUnicast():
		return "link-local"
	case isPrivate(a):
		return "private"
	case a == netip.AddrFrom4([4]byte{255, 255, 255, 255}):
		return "broadcast"
	case thisNetwork.Contains(a):
		return "this network"
	case benchmarking.Contains(a):
		return "benchmarking"
	case reserved4.Contains(a):
		return "reserved"
	case siteLocal.Contains(a):
		return "site-local"
	case a == dns:
		return "the tunnel's DNS address"
	}
	return ""
}

// FilterBypass keeps the bypasses whose address may be one; notes name each
// one refused, and each kept one in the bare form (every protocol and port).
func FilterBypass(bypass []config.Bypass, dns netip.Addr) (kept []config.Bypass, notes []string) {
	for _, b := range bypass {
		if why := bypassRefusal(b.Addr, dns); why != "" {
			notes = append(notes, fmt.Sprintf("bypass %s refused (%s): not routed around the tunnel, not let through by the kill switch", b, why))
			continue
		}
		if b.Bare() {
			notes = append(notes, fmt.Sprintf("bypass %s without protocol and port: every protocol and port of it goes around the tunnel", b.Addr))
		}
		kept = append(kept, b)
	}
	return kept, notes
}

// LocalSubnets keeps the connected subnets that stay outside the tunnel:
// private and link-local ones (the router, the printer, a container
// bridge). Connected public subnets are not kept: a public address is
// reached through the tunnel even when it is on the same link.
func LocalSubnets(connected []netip.Prefix) []netip.Prefix {
	var out []netip.Prefix
	for _, p := range connected {
		p = p.Masked()
		a := p.Addr()
		if !(isPrivate(a) || a.IsLinkLocalUnicast()) || a.IsLoopback() {
			continue
		}
		// A prefix shorter than the range it starts in (10.0.0.0/7) would
		// take public addresses along.
		if !(isPrivate(lastAddr(p)) || lastAddr(p).IsLinkLocalUnicast()) {
			continue
		}
		dup := false
		for _, q := range out {
			if q == p {
				dup = true
			}
		}
		if !dup {
			out = append(out, p)
		}
	}
	return out
}

func lastAddr(p netip.Prefix) netip.Addr {
	b := p.Masked().Addr().AsSlice()
	for i := p.Bits(); i < len(b)*8; i++ {
		b[i/8] |= 0x80 >> (i % 8)
	}
	a, _ := netip.AddrFromSlice(b)
	return a
}

// PlannedRule is one policy rule: destinations Dst (all when invalid),
// only protocol Proto to ports PortLo-PortHi when Proto is set, only what
// arrived on Iif when set, are looked up in Table.
type PlannedRule struct {
	Priority int
	Dst      netip.Prefix
	Proto    string
	PortLo   uint16
	PortHi   uint16
	Iif      string
	Table    int
	IPv6     bool
}

func (r PlannedRule) String() string {
	to := "all"
	if r.Dst.IsValid() {
		to = r.Dst.String()
	} else if r.IPv6 {
		to = "all6"
	}
	table := fmt.Sprint(r.Table)
	if r.Table == mainTable {
		table = "main"
	}
	match := ""
	if r.Iif != "" {
		match += " iif " + r.Iif
	}
	if r.Proto != "" {
		match += fmt.Sprintf(" ipproto %s dport %d", r.Proto, r.PortLo)
		if r.PortHi != r.PortLo {
			match += fmt.Sprintf("-%d", r.PortHi)
		}
	}
	return fmt.Sprintf("%d: to %s%s lookup %s", r.Priority, to, match, table)
}

// PlannedRoute is one route of the tunnel's table: through the tunnel
// device, or a block (Unreachable).
type PlannedRoute struct {
	Dst         netip.Prefix
	Unreachable bool
}

func (r PlannedRoute) String() string {
	if r.Unreachable {
		return "unreachable " + r.Dst.String()
	}
	return r.Dst.String() + " dev <tunnel>"
}

// PlanInput is what the routing depends on.
type PlanInput struct {
	IPv6       bool // the device carries IPv6
	KernelIPv6 bool // the kernel has IPv6 (another interface may carry it)
	Bypass     []config.Bypass
	DNS        netip.Addr
	Local      []netip.Prefix // connected subnets kept outside the tunnel (see LocalSubnets)
	// Uplinks are the interfaces of the main table's default routes: what
	// arrives there to be forwarded (a LAN neighbour using this machine as
	// its gateway) is routed as without the tunnel, never into it.
	Uplinks []string
}

// Plan is the routing of a running tunnel, in the order it is put in place:
// the table's routes first, then the rules with the catch-all last, so that
// no moment sends the proxy servers into the tunnel.
type Plan struct {
	Routes []PlannedRoute
	Rules  []PlannedRule
}

var (
	all4 = netip.MustParsePrefix("0.0.0.0/0")
	all6 = netip.MustParsePrefix("::/0")
)

// PlanRouting decides the tunnel's table and rules. Notes say what was left
// out and why.
func PlanRouting(in PlanInput) (plan Plan, notes []string) {
	families := []bool{false}
	plan.Routes = append(plan.Routes, PlannedRoute{Dst: all4})
	switch {
	case in.IPv6:
		plan.Routes = append(plan.Routes, PlannedRoute{Dst: all6})
		families = append(families, true)
	case in.KernelIPv6:
		// The device has IPv6 turned off (net.ipv6.conf.default.disable_ipv6
		// on a machine whose own interfaces still have it): IPv6 is blocked
		// while connected rather than left to leave past the tunnel.
		plan.Routes = append(plan.Routes, PlannedRoute{Dst: all6, Unreachable: true})
		families = append(families, true)
		notes = append(notes, "IPv6 is off on the device: IPv6 is blocked while connected")
	default:
		notes = append(notes, "IPv6 is disabled in the kernel: no IPv6 rules")
	}
	hasV6 := len(families) == 2
	usable := func(a netip.Addr) bool { return a.Is4() || hasV6 }

	for _, v6 := range families {
		for _, dev := range in.Uplinks {
			plan.Rules = append(plan.Rules, PlannedRule{Priority: prioUplink, Iif: dev, Table: mainTable, IPv6: v6})
		}
	}
	if in.DNS.IsValid() && usable(in.DNS) {
		plan.Rules = append(plan.Rules, PlannedRule{Priority: prioDNS, Dst: hostPrefix(in.DNS), Table: tunnelTable, IPv6: in.DNS.Is6()})
	}
	for _, b := range in.Bypass {
		if usable(b.Addr) {
			plan.Rules = append(plan.Rules, PlannedRule{Priority: prioBypass, Dst: hostPrefix(b.Addr),
				Proto: b.Proto, PortLo: b.PortLo, PortHi: b.PortHi, Table: mainTable, IPv6: b.Addr.Is6()})
		}
	}
	for _, p := range in.Local {
		if usable(p.Addr()) {
			plan.Rules = append(plan.Rules, PlannedRule{Priority: prioLocal, Dst: p, Table: mainTable, IPv6: p.Addr().Is6()})
		}
	}
	for _, v6 := range families {
		plan.Rules = append(plan.Rules, PlannedRule{Priority: prioTunnel, Table: tunnelTable, IPv6: v6})
	}
	return plan, notes
}

func hostPrefix(a netip.Addr) netip.Prefix { return netip.PrefixFrom(a, a.BitLen()) }

package main

import (
	"bufio"
	"fmt"
	"io"
	"net/netip"
	"strings"
)

// routeProtocol marks every route VeerTun adds (rtm_protocol). --cleanup
// deletes exactly the routes of the main table that carry it.
const routeProtocol = 211

// killSwitchTable is the nftables table of the kill switch (family inet).
const killSwitchTable = "orvelvpn_killswitch"

// tunnelRoutes4 cover all of IPv4 but 0.0.0.0/8, plus the tunnel's own /15;
// being more specific than any default route, they win over it without
// touching it.
var tunnelRoutes4 = []string{
	"1.0.0.0/8", "2.0.0.0/7", "4.0.0.0/6", "8.0.0.0/5", "16.0.0.0/4",
	"32.0.0.0/3", "64.0.0.0/2", "128.0.0.0/1", "198.18.0.0/15",
}

var tunnelRoutes6 = []string{"::/1", "8000::/1"}

// Gateway is a default route of the main table as found before the tunnel
// comes up.
type Gateway struct {
	Via       netip.Addr // invalid when the route has no gateway (a device route)
	LinkIndex int
	LinkName  string
	Metric    int
	IPv6      bool
}

// PlannedRoute is one route to add: through the tunnel device (Via invalid,
// LinkIndex 0), a bypass through the machine's own default route, or a
// block (Unreachable).
type PlannedRoute struct {
	Dst         netip.Prefix
	Via         netip.Addr
	LinkIndex   int // 0: the tunnel device
	Metric      int
	Unreachable bool
}

func (r PlannedRoute) String() string {
	switch {
	case r.Unreachable:
		return fmt.Sprintf("unreachable %s metric %d", r.Dst, r.Metric)
	case r.LinkIndex == 0:
		return fmt.Sprintf("%s dev <tunnel> metric %d", r.Dst, r.Metric)
	case r.Via.IsValid():
		return fmt.Sprintf("%s via %s dev #%d", r.Dst, r.Via, r.LinkIndex)
	default:
		return fmt.Sprintf("%s dev #%d scope link", r.Dst, r.LinkIndex)
	}
}

// PlanInput is what the route plan depends on.
type PlanInput struct {
	Device      string
	IPv6        bool // the device carries IPv6
	KernelIPv6  bool // the kernel has IPv6 (another interface may carry it)
	Bypass      []netip.Addr
	Defaults    []Gateway
	Nameservers []netip.Addr // nameservers to carry through the tunnel (none when resolved handles DNS)
}

// planRoutes decides which routes to add. Notes say what was left out and why.
func planRoutes(in PlanInput) (routes []PlannedRoute, notes []string) {
	for _, p := range tunnelRoutes4 {
		routes = append(routes, PlannedRoute{Dst: netip.MustParsePrefix(p), Metric: 1})
	}
	if in.IPv6 {
		for _, p := range tunnelRoutes6 {
			routes = append(routes, PlannedRoute{Dst: netip.MustParsePrefix(p), Metric: 1})
		}
	} else if in.KernelIPv6 {
		// The device has IPv6 turned off (net.ipv6.conf.default.disable_ipv6
		// on a machine whose own interfaces still have it): IPv6 is blocked
		// while connected rather than left to leave past the tunnel.
		for _, p := range tunnelRoutes6 {
			routes = append(routes, PlannedRoute{Dst: netip.MustParsePrefix(p), Metric: 1, Unreachable: true})
		}
		notes = append(notes, "IPv6 is off on the device: IPv6 is blocked while connected")
	} else {
		notes = append(notes, "IPv6 is disabled in the kernel: no IPv6 routes")
	}
	for _, addr := range in.Bypass {
		gw, ok := bestDefault(in.Defaults, in.Device, addr.Is6())
		if !ok {
			notes = append(notes, fmt.Sprintf("no default route for %s: bypass skipped", addr))
			continue
		}
		routes = append(routes, PlannedRoute{
			Dst:       netip.PrefixFrom(addr, addr.BitLen()),
			Via:       gw.Via,
			LinkIndex: gw.LinkIndex,
		})
	}
	var seen []netip.Addr
	for _, ns := range in.Nameservers {
		switch {
		case containsAddr(seen, ns):
			continue
		case ns.IsLoopback():
			notes = append(notes, fmt.Sprintf("nameserver %s is local: its queries are not carried by the tunnel", ns))
			continue
		case ns.IsUnspecified() || ns.IsMulticast() || ns.IsLinkLocalUnicast():
			notes = append(notes, fmt.Sprintf("nameserver %s cannot be carried by the tunnel", ns))
			continue
		case containsAddr(in.Bypass, ns):
			notes = append(notes, fmt.Sprintf("nameserver %s is also a bypass address: it stays outside the tunnel", ns))
			continue
		case ns.Is6() && !in.IPv6:
			continue
		}
		seen = append(seen, ns)
		routes = append(routes, PlannedRoute{Dst: netip.PrefixFrom(ns, ns.BitLen()), Metric: 1})
	}
	return routes, notes
}

// bestDefault is the lowest-metric default route of a family that is not
// the tunnel itself.
func bestDefault(defaults []Gateway, device string, ipv6 bool) (Gateway, bool) {
	var best Gateway
	found := false
	for _, g := range defaults {
		if g.IPv6 != ipv6 || g.LinkName == device {
			continue
		}
		if !found || g.Metric < best.Metric {
			best, found = g, true
		}
	}
	return best, found
}

// killSwitchRuleset is the nft script of the kill switch: only loopback, the
// tunnel and the bypass addresses (the proxy servers) may be sent to.
// Neighbour discovery is let through so that an IPv6 bypass keeps finding its
// gateway; it never leaves the link.
func killSwitchRuleset(device string, bypass []netip.Addr) string {
	var b strings.Builder
	// Adding before deleting makes the delete succeed whether or not a table
	// is left from before; the whole script is one transaction.
	fmt.Fprintf(&b, "add table inet %s\ndelete table inet %s\n", killSwitchTable, killSwitchTable)
	fmt.Fprintf(&b, "table inet %s {\n\tchain output {\n", killSwitchTable)
	b.WriteString("\t\ttype filter hook output priority 0; policy accept;\n")
	b.WriteString("\t\toifname \"lo\" accept\n")
	fmt.Fprintf(&b, "\t\toifname %q accept\n", device)
	for _, a := range bypass {
		if a.Is4() {
			fmt.Fprintf(&b, "\t\tip daddr %s accept\n", a)
		} else {
			fmt.Fprintf(&b, "\t\tip6 daddr %s accept\n", a)
		}
	}
	b.WriteString("\t\ticmpv6 type { nd-neighbor-solicit, nd-neighbor-advert } accept\n")
	b.WriteString("\t\tdrop\n\t}\n}\n")
	return b.String()
}

// resolvConfNameservers lists the nameserver addresses of a resolv.conf.
// Lines that do not parse are left out.
func resolvConfNameservers(r io.Reader) []netip.Addr {
	var out []netip.Addr
	sc := bufio.NewScanner(io.LimitReader(r, 1<<20))
	for sc.Scan() {
		fields := strings.Fields(sc.Text())
		if len(fields) < 2 || fields[0] != "nameserver" {
			continue
		}
		addr, err := netip.ParseAddr(fields[1])
		if err != nil {
			continue
		}
		addr = addr.Unmap()
		if !containsAddr(out, addr) {
			out = append(out, addr)
		}
	}
	return out
}

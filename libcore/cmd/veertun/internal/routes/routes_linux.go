//go:build linux

package routes

import (
	"errors"
	"fmt"
	"log"
	"net"
	"net/netip"
	"os"
	"strings"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"
)

// AddAddresses gives the tunnel device its IPv4 address and, when the kernel
// carries IPv6 on it, its IPv6 address, then brings it up. ipv6 tells
// whether the device carries IPv6.
func AddAddresses(link netlink.Link, v4, v6 netip.Addr) (ipv6 bool, err error) {
	if err := netlink.AddrAdd(link, &netlink.Addr{IPNet: prefixNet(netip.PrefixFrom(v4, 15))}); err != nil {
		return false, fmt.Errorf("IPv4 address: %v", err)
	}
	ipv6 = ipv6Enabled(link.Attrs().Name)
	if ipv6 {
		a := &netlink.Addr{IPNet: prefixNet(netip.PrefixFrom(v6, 64)), Flags: unix.IFA_F_NODAD}
		if err := netlink.AddrAdd(link, a); err != nil {
			return ipv6, fmt.Errorf("IPv6 address: %v", err)
		}
	}
	if err := netlink.LinkSetUp(link); err != nil {
		return ipv6, fmt.Errorf("device up: %v", err)
	}
	return ipv6, nil
}

// Installed is what Install put in place, so that it can be taken back.
type Installed struct {
	routes []netlink.Route
	rules  []*netlink.Rule
}

// Install puts the plan in place, routes through link. What it added before
// a failure is in inst, for Remove.
func (inst *Installed) Install(link netlink.Link, plan Plan) error {
	for _, p := range plan.Routes {
		r := netlinkRoute(p, link.Attrs().Index)
		if err := netlink.RouteAdd(&r); err != nil {
			return fmt.Errorf("route %s: %v", p, err)
		}
		inst.routes = append(inst.routes, r)
	}
	for _, p := range plan.Rules {
		r := netlinkRule(p)
		if err := netlink.RuleAdd(r); err != nil {
			return fmt.Errorf("rule %s: %v", p, err)
		}
		inst.rules = append(inst.rules, r)
	}
	return nil
}

// Remove takes back what Install added, the rules first.
func (inst *Installed) Remove() {
	for i := len(inst.rules) - 1; i >= 0; i-- {
		if err := netlink.RuleDel(inst.rules[i]); err != nil && !errors.Is(err, unix.ENOENT) {
			log.Printf("deleting rule %v: %v", inst.rules[i], err)
		}
	}
	inst.rules = nil
	for i := len(inst.routes) - 1; i >= 0; i-- {
		if err := netlink.RouteDel(&inst.routes[i]); err != nil && !errors.Is(err, unix.ESRCH) {
			log.Printf("deleting route %s: %v", inst.routes[i].Dst, err)
		}
	}
	inst.routes = nil
}

func netlinkRoute(p PlannedRoute, linkIndex int) netlink.Route {
	r := netlink.Route{
		Dst:      prefixNet(p.Dst),
		Table:    tunnelTable,
		Protocol: routeProtocol,
	}
	if p.Unreachable {
		r.Type = unix.RTN_UNREACHABLE
	} else {
		r.LinkIndex = linkIndex
		if p.Dst.Addr().Is4() {
			r.Scope = netlink.SCOPE_LINK
		}
	}
	return r
}

func netlinkRule(p PlannedRule) *netlink.Rule {
	r := netlink.NewRule()
	r.Priority = p.Priority
	r.Table = p.Table
	r.Protocol = routeProtocol
	r.Family = netlink.FAMILY_V4
	if p.IPv6 {
		r.Family = netlink.FAMILY_V6
	}
	if p.Dst.IsValid() {
		r.Dst = prefixNet(p.Dst)
	}
	switch p.Proto {
	case "tcp":
		r.IPProto = unix.IPPROTO_TCP
	case "udp":
		r.IPProto = unix.IPPROTO_UDP
	}
	if p.Proto != "" {
		r.Dport = netlink.NewRulePortRange(p.PortLo, p.PortHi)
	}
	r.IifName = p.Iif
	return r
}

func prefixNet(p netip.Prefix) *net.IPNet {
	return &net.IPNet{IP: net.IP(p.Addr().AsSlice()), Mask: net.CIDRMask(p.Bits(), p.Addr().BitLen())}
}

// ConnectedLocalSubnets: the private and link-local subnets of the
// machine's interfaces but loopback and the tunnel device.
func ConnectedLocalSubnets(device string) ([]netip.Prefix, error) {
	addrs, err := netlink.AddrList(nil, netlink.FAMILY_ALL)
	if err != nil {
		return nil, err
	}
	names := map[int]string{}
	var connected []netip.Prefix
	for _, a := range addrs {
		if a.IPNet == nil {
			continue
		}
		name, ok := names[a.LinkIndex]
		if !ok {
			if link, err := netlink.LinkByIndex(a.LinkIndex); err == nil {
				name = link.Attrs().Name
				if link.Attrs().Flags&net.FlagLoopback != 0 {
					name = "lo"
				}
			}
			names[a.LinkIndex] = name
		}
		if name == "lo" || name == device {
			continue
		}
		ip, ok := netip.AddrFromSlice(a.IP)
		if !ok {
			continue
		}
		ones, _ := a.Mask.Size()
		connected = append(connected, netip.PrefixFrom(ip.Unmap(), ones).Masked())
	}
	return LocalSubnets(connected), nil
}

// RemoveLeftovers takes back the routing any run left: the policy rules
// and the tunnel table's routes (everything of our protocol), and the
// main-table routes of earlier versions.
func RemoveLeftovers() []error {
	var errs []error
	for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
		rules, err := netlink.RuleList(family)
		if err != nil {
			if family == netlink.FAMILY_V4 {
				errs = append(errs, err)
			}
			continue
		}
		for i := range rules {
			if rules[i].Protocol != routeProtocol {
				continue
			}
			if err := netlink.RuleDel(&rules[i]); err != nil && !errors.Is(err, unix.ENOENT) {
				errs = append(errs, fmt.Errorf("rule %v: %v", rules[i], err))
			} else {
				log.Printf("removed leftover rule %d", rules[i].Priority)
			}
		}
	}
	for _, table := range []int{tunnelTable, unix.RT_TABLE_MAIN} {
		for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
			routes, err := netlink.RouteListFiltered(family,
				&netlink.Route{Table: table, Protocol: routeProtocol},
				netlink.RT_FILTER_TABLE|netlink.RT_FILTER_PROTOCOL)
			if err != nil {
				if family == netlink.FAMILY_V4 {
					errs = append(errs, err)
				}
				continue
			}
			for i := range routes {
				if routes[i].Protocol != routeProtocol || routes[i].Table != table {
					continue
				}
				if err := netlink.RouteDel(&routes[i]); err != nil && !errors.Is(err, unix.ESRCH) {
					errs = append(errs, fmt.Errorf("route %s: %v", routes[i].Dst, err))
				} else {
					log.Printf("removed leftover route %s (table %d)", routes[i].Dst, table)
				}
			}
		}
	}
	return errs
}

// Uplinks names the interfaces of the main table's default routes (IPv4
// and IPv6), each once.
func Uplinks() ([]string, error) {
	var out []string
	seen := map[int]bool{}
	for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
		rs, err := netlink.RouteListFiltered(family, &netlink.Route{Table: unix.RT_TABLE_MAIN}, netlink.RT_FILTER_TABLE)
		if err != nil {
			if family == netlink.FAMILY_V4 {
				return nil, err
			}
			continue
		}
		for _, r := range rs {
			if r.Dst != nil {
				if ones, _ := r.Dst.Mask.Size(); ones != 0 {
					continue
				}
			}
			idx := r.LinkIndex
			if idx == 0 && len(r.MultiPath) > 0 {
				for _, nh := range r.MultiPath {
					if !seen[nh.LinkIndex] {
						seen[nh.LinkIndex] = true
						if l, err := netlink.LinkByIndex(nh.LinkIndex); err == nil {
							out = append(out, l.Attrs().Name)
						}
					}
				}
				continue
			}
			if idx == 0 || seen[idx] {
				continue
			}
			seen[idx] = true
			if l, err := netlink.LinkByIndex(idx); err == nil {
				out = append(out, l.Attrs().Name)
			}
		}
	}
	return out, nil
}

// KernelIPv6 tells whether the kernel has IPv6 at all.
func KernelIPv6() bool {
	_, err := os.Stat("/proc/net/if_inet6")
	return err == nil
}

// ipv6Enabled tells whether the kernel carries IPv6 on the device.
func ipv6Enabled(device string) bool {
	if !KernelIPv6() {
		return false
	}
	data, err := os.ReadFile("/proc/sys/net/ipv6/conf/" + device + "/disable_ipv6")
	if err != nil {
		return false
	}
	return strings.TrimSpace(string(data)) == "0"
}

//go:build linux

package routes

import (
	"net/netip"
	"os"
	"runtime"
	"testing"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/config"
)

// inOwnNetns runs f on a thread in a network namespace of its own, with one
// end of a veth pair standing in for the tunnel device. The thread is never
// given back.
func inOwnNetns(t *testing.T, f func(dev netlink.Link)) {
	t.Helper()
	if os.Geteuid() != 0 {
		t.Skip("needs root")
	}
	done := make(chan struct{})
	go func() {
		defer close(done)
		runtime.LockOSThread() // not unlocked: the thread ends with the goroutine
		if err := unix.Unshare(unix.CLONE_NEWNET); err != nil {
			t.Errorf("unshare: %v", err)
			return
		}
		if err := netlink.LinkAdd(&netlink.Veth{LinkAttrs: netlink.LinkAttrs{Name: "tun7"}, PeerName: "peer7"}); err != nil {
			t.Errorf("veth pair: %v", err)
			return
		}
		dev, err := netlink.LinkByName("tun7")
		peer, perr := netlink.LinkByName("peer7")
		if err != nil || perr != nil {
			t.Errorf("veth pair: %v %v", err, perr)
			return
		}
		if err := netlink.LinkSetUp(peer); err != nil {
			t.Errorf("peer up: %v", err)
		}
		// The machine's own way out: the main table's default route.
		if err := netlink.RouteAdd(&netlink.Route{Dst: prefixNet(netip.MustParsePrefix("0.0.0.0/0")), LinkIndex: peer.Attrs().Index}); err != nil {
			t.Errorf("default route: %v", err)
		}
		f(dev)
	}()
	<-done
}

// ours counts the policy rules and tunnel-table routes VeerTun's protocol marks.
func ours(t *testing.T) (rules, routes int) {
	for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
		rs, err := netlink.RuleList(family)
		if err != nil {
			t.Errorf("rules: %v", err)
		}
		for _, r := range rs {
			if r.Protocol == routeProtocol {
				rules++
			}
		}
		rts, err := netlink.RouteListFiltered(family, &netlink.Route{Table: unix.RT_TABLE_UNSPEC}, netlink.RT_FILTER_TABLE)
		if err != nil {
			t.Errorf("routes: %v", err)
		}
		for _, r := range rts {
			if r.Protocol == routeProtocol {
				routes++
			}
		}
	}
	return rules, routes
}

func TestPlanIsPutInPlaceAndTakenBack(t *testing.T) {
	inOwnNetns(t, func(dev netlink.Link) {
		ipv6, err := AddAddresses(dev, netip.MustParseAddr("198.18.0.1"), netip.MustParseAddr("fc00::1"))
		if err != nil {
			t.Errorf("addresses: %v", err)
			return
		}
		plan, _ := PlanRouting(PlanInput{
			IPv6: ipv6, KernelIPv6: KernelIPv6(),
			Bypass: []config.Bypass{{Addr: netip.MustParseAddr("203.0.113.5"), Proto: "tcp", PortLo: 443, PortHi: 443}},
			DNS:    netip.MustParseAddr("8.8.8.8"),
			Local:  []netip.Prefix{netip.MustParsePrefix("192.168.1.0/24")},
		})
		var inst Installed
		if err := inst.Install(dev, plan); err != nil {
			t.Errorf("install: %v", err)
			return
		}
		if rules, routes := ours(t); rules != len(plan.Rules) || routes != len(plan.Routes) {
			t.Errorf("in place: %d rules, %d routes; the plan has %d and %d", rules, routes, len(plan.Rules), len(plan.Routes))
		}
		// A public destination goes through the device despite the main
		// table's default route; the proxy server goes around it.
		via := func(a string) int {
			got, err := netlink.RouteGet(netip.MustParseAddr(a).AsSlice())
			if err != nil || len(got) == 0 {
				t.Errorf("%s: no route: %v", a, err)
				return 0
			}
			return got[0].LinkIndex
		}
		if via("1.1.1.1") != dev.Attrs().Index {
			t.Error("1.1.1.1 is not routed through the tunnel device")
		}
		// The proxy server's rule holds its protocol and port: anything
		// else to the address is not taken around the tunnel.
		rules, _ := netlink.RuleList(netlink.FAMILY_V4)
		found := false
		for _, r := range rules {
			if r.Protocol == routeProtocol && r.Priority == prioBypass {
				found = r.IPProto == unix.IPPROTO_TCP && r.Dport != nil && r.Dport.Start == 443 && r.Dport.End == 443 &&
					r.Dst != nil && r.Dst.IP.Equal(netip.MustParseAddr("203.0.113.5").AsSlice())
			}
		}
		if !found {
			t.Errorf("no bypass rule for tcp 203.0.113.5 port 443: %v", rules)
		}
		inst.Remove()
		if rules, routes := ours(t); rules != 0 || routes != 0 {
			t.Errorf("after Remove: %d rules, %d routes left", rules, routes)
		}
		// What a crashed run left goes with a cleanup; a route of someone
		// else's stays.
		inst = Installed{}
		if err := inst.Install(dev, plan); err != nil {
			t.Errorf("install again: %v", err)
			return
		}
		other := &netlink.Route{Dst: prefixNet(netip.MustParsePrefix("10.9.0.0/16")), LinkIndex: dev.Attrs().Index}
		if err := netlink.RouteAdd(other); err != nil {
			t.Errorf("someone else's route: %v", err)
		}
		if errs := RemoveLeftovers(); len(errs) != 0 {
			t.Errorf("leftovers: %v", errs)
		}
		if rules, routes := ours(t); rules != 0 || routes != 0 {
			t.Errorf("after the cleanup: %d rules, %d routes left", rules, routes)
		}
		if got, err := netlink.RouteGet(netip.MustParseAddr("10.9.1.1").AsSlice()); err != nil || len(got) == 0 {
			t.Errorf("someone else's route went with the cleanup: %v", err)
		}
	})
}

package routes

import (
	"net/netip"
	"reflect"
	"strings"
	"testing"

	"orvelvpn/libcore/cmd/veertun/internal/config"
)

func TestFilterBypass(t *testing.T) {
	dns := netip.MustParseAddr("8.8.8.8")
	cases := []struct {
		addr string
		why  string // "" kept
	}{
		{"203.0.113.5", ""},
		{"198.51.100.7", ""},
		{"2001:db8::5", ""},
		{"1.1.1.1", ""},
		{"8.8.8.8", "the tunnel's DNS address"},
		{"127.0.0.1", "loopback"},
		{"::1", "loopback"},
		{"169.254.1.1", "link-local"},
		{"fe80::1", "link-local"},
		{"10.1.2.3", "private"},
		{"172.16.0.1", "private"},
		{"192.168.1.1", "private"},
		{"100.64.0.1", "private"},
		{"100.127.255.254", "private"},
		{"fd00::1", "private"},
		{"fc00::1", "private"},
		{"224.0.0.251", "multicast"},
		{"ff02::1", "multicast"},
		{"0.0.0.0", "unspecified"},
		{"::", "unspecified"},
		{"255.255.255.255", "broadcast"},
		{"100.128.0.1", ""}, // just past the shared space
		{"0.1.2.3", "this network"},
		{"0.255.255.255", "this network"},
		{"1.0.0.0", ""},
		{"198.18.0.1", "benchmarking"},
		{"198.19.255.255", "benchmarking"},
		{"198.20.0.1", ""},
		{"198.17.255.255", ""},
		{"240.0.0.1", "reserved"},
		{"254.1.2.3", "reserved"},
		{"239.255.255.255", "multicast"},
		{"fec0::1", "site-local"},
		{"feff::1", "site-local"},
		{"ff00::1", "multicast"},
		// NAT64 forms: the IPv4 address in the last 32 bits of the
		// well-known prefix or of a /96 of the local-use one.
		{"64:ff9b::7f00:1", "NAT64 form of 127.0.0.1, loopback"},
		{"64:ff9b::c0a8:101", "NAT64 form of 192.168.1.1, private"},
		{"64:ff9b::808:808", "NAT64 form of 8.8.8.8, the tunnel's DNS address"},
		{"64:ff9b::c612:1", "NAT64 form of 198.18.0.1, benchmarking"},
		{"64:ff9b::cb00:7105", ""}, // 203.0.113.5
		{"64:ff9b:1:2::a00:1", "NAT64 form of 10.0.0.1, private"},
		{"64:ff9b:1:2::cb00:7105", ""},
		{"64:ff9c::7f00:1", ""}, // not a NAT64 prefix
	}
	var in, wantKept []config.Bypass
	for _, tc := range cases {
		a := netip.MustParseAddr(tc.addr)
		if got := bypassRefusal(a, dns); got != tc.why {
			t.Errorf("%s: refusal %q, want %q", tc.addr, got, tc.why)
		}
		b := config.Bypass{Addr: a, Proto: "tcp", PortLo: 443, PortHi: 443}
		in = append(in, b)
		if tc.why == "" {
			wantKept = append(wantKept, b)
		}
	}
	kept, notes := FilterBypass(in, dns)
	if !reflect.DeepEqual(kept, wantKept) {
		t.Errorf("kept %v, want %v", kept, wantKept)
	}
	if len(notes) != len(in)-len(wantKept) || !strings.Contains(notes[0], "8.8.8.8") {
		t.Errorf("want one note naming each refused address, got %q", notes)
	}
	// The bare form of earlier versions is kept, with a note saying it
	// covers every protocol and port.
	kept, notes = FilterBypass([]config.Bypass{{Addr: netip.MustParseAddr("203.0.113.5")}}, dns)
	if len(kept) != 1 || len(notes) != 1 || !strings.Contains(notes[0], "every protocol and port") {
		t.Errorf("bare bypass: kept %v, notes %q", kept, notes)
	}
}

func prefixes(s ...string) []netip.Prefix {
	var out []netip.Prefix
	for _, p := range s {
		out = append(out, netip.MustParsePrefix(p))
	}
	return out
}

func TestLocalSubnets(t *testing.T) {
	got := LocalSubnets(prefixes(
		"192.168.1.23/24", "10.0.0.5/8", "172.17.0.1/16", "169.254.7.1/16", "fe80::1/64",
		"fd12:3456::2/64", "100.70.3.4/20", "192.168.1.99/24", // the same subnet again
		"192.0.2.2/24", "203.0.113.9/32", "2001:db8:231::2/64", // public: through the tunnel
		"10.0.0.0/7", // reaches past 10/8 into public space
	))
	want := prefixes("192.168.1.0/24", "10.0.0.0/8", "172.17.0.0/16", "169.254.0.0/16", "fe80::/64",
		"fd12:3456::/64", "100.70.0.0/20")
	if !reflect.DeepEqual(got, want) {
		t.Fatalf("got %v, want %v", got, want)
	}
}

func TestPlanRouting(t *testing.T) {
	a := netip.MustParseAddr
	bare := func(s ...string) []config.Bypass {
		var out []config.Bypass
		for _, x := range s {
			out = append(out, config.Bypass{Addr: a(x)})
		}
		return out
	}
	dns := a("8.8.8.8")
	lan := prefixes("192.168.1.0/24", "fe80::/64")
	cases := []struct {
		name   string
		in     PlanInput
		routes []string
		rules  []string
		notes  int
	}{
		{
			name:   "IPv6 on the device: both families into the tunnel's table",
			in:     PlanInput{IPv6: true, KernelIPv6: true, Bypass: bare("203.0.113.5", "2001:db8::5"), DNS: dns, Local: lan},
			routes: []string{"0.0.0.0/0 dev <tunnel>", "::/0 dev <tunnel>"},
			rules: []string{
				"2110: to 8.8.8.8/32 lookup 2110",
				"2111: to 203.0.113.5/32 lookup main", "2111: to 2001:db8::5/128 lookup main",
				"2112: to 192.168.1.0/24 lookup main", "2112: to fe80::/64 lookup main",
				"2113: to all lookup 2110", "2113: to all6 lookup 2110",
			},
		},
		{
			name:   "IPv6 off on the device only: blocked in the tunnel's table, IPv6 bypass still around it",
			in:     PlanInput{KernelIPv6: true, Bypass: bare("2001:db8::5"), DNS: a("2001:db8::53")},
			routes: []string{"0.0.0.0/0 dev <tunnel>", "unreachable ::/0"},
			rules: []string{"2110: to 2001:db8::53/128 lookup 2110", "2111: to 2001:db8::5/128 lookup main",
				"2113: to all lookup 2110", "2113: to all6 lookup 2110"},
			notes: 1,
		},
		{
			name:   "no IPv6 in the kernel: no IPv6 route or rule at all",
			in:     PlanInput{Bypass: bare("203.0.113.5", "2001:db8::5"), DNS: dns, Local: lan},
			routes: []string{"0.0.0.0/0 dev <tunnel>"},
			rules: []string{"2110: to 8.8.8.8/32 lookup 2110", "2111: to 203.0.113.5/32 lookup main",
				"2112: to 192.168.1.0/24 lookup main", "2113: to all lookup 2110"},
			notes: 1,
		},
		{
			name: "exact bypasses: the address, protocol and port (range) only; forwarded from the uplinks: main",
			in: PlanInput{IPv6: true, KernelIPv6: true, DNS: dns, Uplinks: []string{"eth0"}, Bypass: []config.Bypass{
				{Addr: a("203.0.113.5"), Proto: "tcp", PortLo: 443, PortHi: 443},
				{Addr: a("2001:db8::5"), Proto: "udp", PortLo: 20000, PortHi: 30000},
			}},
			routes: []string{"0.0.0.0/0 dev <tunnel>", "::/0 dev <tunnel>"},
			rules: []string{
				"2109: to all iif eth0 lookup main", "2109: to all6 iif eth0 lookup main",
				"2110: to 8.8.8.8/32 lookup 2110",
				"2111: to 203.0.113.5/32 ipproto tcp dport 443 lookup main",
				"2111: to 2001:db8::5/128 ipproto udp dport 20000-30000 lookup main",
				"2113: to all lookup 2110", "2113: to all6 lookup 2110",
			},
		},
		{
			name:   "the tunnel's DNS on the LAN still goes into the tunnel (its rule comes first)",
			in:     PlanInput{DNS: a("192.168.1.1"), Local: lan[:1]},
			routes: []string{"0.0.0.0/0 dev <tunnel>"},
			rules:  []string{"2110: to 192.168.1.1/32 lookup 2110", "2112: to 192.168.1.0/24 lookup main", "2113: to all lookup 2110"},
			notes:  1,
		},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			plan, notes := PlanRouting(tc.in)
			var routes, rules []string
			for _, r := range plan.Routes {
				routes = append(routes, r.String())
			}
			for _, r := range plan.Rules {
				rules = append(rules, r.String())
				if r.Priority >= 32766 || r.Table == tunnelTable && r.Dst.IsValid() && r.Priority != prioDNS {
					t.Errorf("rule %s", r)
				}
			}
			if !reflect.DeepEqual(routes, tc.routes) {
				t.Errorf("routes\n got %q\nwant %q", routes, tc.routes)
			}
			if !reflect.DeepEqual(rules, tc.rules) {
				t.Errorf("rules\n got %q\nwant %q", rules, tc.rules)
			}
			if len(notes) != tc.notes {
				t.Errorf("notes %q, want %d of them", notes, tc.notes)
			}
		})
	}
}

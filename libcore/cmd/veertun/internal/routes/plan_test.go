package routes

import (
	"net/netip"
	"reflect"
	"strings"
	"testing"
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
	}
	var in, wantKept []netip.Addr
	for _, tc := range cases {
		a := netip.MustParseAddr(tc.addr)
		if got := bypassRefusal(a, dns); got != tc.why {
			t.Errorf("%s: refusal %q, want %q", tc.addr, got, tc.why)
		}
		in = append(in, a)
		if tc.why == "" {
			wantKept = append(wantKept, a)
		}
	}
	kept, notes := FilterBypass(in, dns)
	if !reflect.DeepEqual(kept, wantKept) {
		t.Errorf("kept %v, want %v", kept, wantKept)
	}
	if len(notes) != len(in)-len(wantKept) || !strings.Contains(notes[0], "8.8.8.8") {
		t.Errorf("want one note naming each refused address, got %q", notes)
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
			in:     PlanInput{IPv6: true, KernelIPv6: true, Bypass: []netip.Addr{a("203.0.113.5"), a("2001:db8::5")}, DNS: dns, Local: lan},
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
			in:     PlanInput{KernelIPv6: true, Bypass: []netip.Addr{a("2001:db8::5")}, DNS: a("2001:db8::53")},
			routes: []string{"0.0.0.0/0 dev <tunnel>", "unreachable ::/0"},
			rules: []string{"2110: to 2001:db8::53/128 lookup 2110", "2111: to 2001:db8::5/128 lookup main",
				"2113: to all lookup 2110", "2113: to all6 lookup 2110"},
			notes: 1,
		},
		{
			name:   "no IPv6 in the kernel: no IPv6 route or rule at all",
			in:     PlanInput{Bypass: []netip.Addr{a("203.0.113.5"), a("2001:db8::5")}, DNS: dns, Local: lan},
			routes: []string{"0.0.0.0/0 dev <tunnel>"},
			rules: []string{"2110: to 8.8.8.8/32 lookup 2110", "2111: to 203.0.113.5/32 lookup main",
				"2112: to 192.168.1.0/24 lookup main", "2113: to all lookup 2110"},
			notes: 1,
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

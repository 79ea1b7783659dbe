package firewall

import (
	"net/netip"
	"os"
	"os/exec"
	"reflect"
	"strings"
	"testing"

	"orvelvpn/libcore/cmd/veertun/internal/config"
)

func prefixes(s ...string) []netip.Prefix {
	var out []netip.Prefix
	for _, p := range s {
		out = append(out, netip.MustParsePrefix(p))
	}
	return out
}

// chainRules gives the rules of one chain of an nft script, in order.
func chainRules(text, chain string) []string {
	_, body, ok := strings.Cut(text, "chain "+chain+" {")
	if !ok {
		return nil
	}
	body, _, _ = strings.Cut(body, "}\n")
	var rules []string
	for _, l := range strings.Split(body, "\n") {
		if l = strings.TrimSpace(l); l != "" {
			rules = append(rules, l)
		}
	}
	return rules
}

func TestKillSwitchRuleset(t *testing.T) {
	bypass := []config.Bypass{
		{Addr: netip.MustParseAddr("203.0.113.5"), Proto: "tcp", PortLo: 443, PortHi: 443},
		{Addr: netip.MustParseAddr("2001:db8::5"), Proto: "udp", PortLo: 20000, PortHi: 30000},
		{Addr: netip.MustParseAddr("198.51.100.7")}, // the bare form of earlier versions
	}
	lan := prefixes("192.168.1.0/24", "fe80::/64")
	cases := []struct {
		name            string
		ks              KillSwitch
		output, forward []string
	}{
		{
			name: "running tunnel",
			ks:   KillSwitch{Device: "tun7", Bypass: bypass, Local: lan, Uplinks: []string{"eth0", "wlan0"}},
			output: []string{
				"type filter hook output priority 0; policy accept;",
				`oifname "lo" accept`,
				`oifname "tun7" accept`,
				"ip daddr 203.0.113.5 tcp dport 443 accept",
				"ip6 daddr 2001:db8::5 udp dport 20000-30000 accept",
				"ip daddr 198.51.100.7 accept",
				"icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept",
				"ip daddr 255.255.255.255 udp sport 68 udp dport 67 accept",
				"ip6 daddr ff02::1:2 udp sport 546 udp dport 547 accept",
				"ip daddr 192.168.1.0/24 meta l4proto { tcp, udp } th dport 53 drop",
				"ip daddr 192.168.1.0/24 accept",
				"ip6 daddr fe80::/64 meta l4proto { tcp, udp } th dport 53 drop",
				"ip6 daddr fe80::/64 accept",
				"drop",
			},
			forward: []string{
				"type filter hook forward priority 0; policy accept;",
				`iifname "eth0" oifname "tun7" drop`,
				`iifname "wlan0" oifname "tun7" drop`,
				`oifname "tun7" accept`,
				`iifname "tun7" accept`,
				"ip daddr 203.0.113.5 tcp dport 443 accept",
				"ip6 daddr 2001:db8::5 udp dport 20000-30000 accept",
				"ip daddr 198.51.100.7 accept",
				"ip daddr 192.168.1.0/24 meta l4proto { tcp, udp } th dport 53 drop",
				"ip daddr 192.168.1.0/24 accept",
				"ip6 daddr fe80::/64 meta l4proto { tcp, udp } th dport 53 drop",
				"ip6 daddr fe80::/64 accept",
				"drop",
			},
		},
		{
			name: "block without a tunnel and without a LAN",
			ks:   KillSwitch{Bypass: bypass[:1]},
			output: []string{
				"type filter hook output priority 0; policy accept;",
				`oifname "lo" accept`,
				"ip daddr 203.0.113.5 tcp dport 443 accept",
				"icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept",
				"ip daddr 255.255.255.255 udp sport 68 udp dport 67 accept",
				"ip6 daddr ff02::1:2 udp sport 546 udp dport 547 accept",
				"drop",
			},
			forward: []string{
				"type filter hook forward priority 0; policy accept;",
				"ip daddr 203.0.113.5 tcp dport 443 accept",
				"drop",
			},
		},
	}
	nft, lookErr := exec.LookPath("nft")
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			text := Ruleset(tc.ks)
			if got := chainRules(text, "output"); !reflect.DeepEqual(got, tc.output) {
				t.Errorf("output\n got %q\nwant %q", got, tc.output)
			}
			if got := chainRules(text, "forward"); !reflect.DeepEqual(got, tc.forward) {
				t.Errorf("forward\n got %q\nwant %q", got, tc.forward)
			}
			if !strings.HasPrefix(text, "add table inet orvelvpn_killswitch\ndelete table inet orvelvpn_killswitch\ntable inet orvelvpn_killswitch {") {
				t.Errorf("not a replacing transaction:\n%s", text)
			}
			// Where nft can check a script (root), the text must be valid nft.
			if lookErr != nil || os.Geteuid() != 0 {
				t.Log("nft check skipped (needs nft and root)")
				return
			}
			cmd := exec.Command(nft, "-c", "-f", "-")
			cmd.Stdin = strings.NewReader(text)
			if out, err := cmd.CombinedOutput(); err != nil {
				t.Fatalf("nft -c refused the ruleset: %v\n%s\n%s", err, out, text)
			}
		})
	}
}

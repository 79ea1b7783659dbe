package main

import (
	"net/netip"
	"os"
	"os/exec"
	"path/filepath"
	"reflect"
	"slices"
	"strings"
	"testing"
)

const goodConfig = `tunnel:
  name: wintun
  mtu: 8500
  ipv4: 198.18.0.1
  ipv6: 'fc00::1'
  multi-queue: false

socks5:
  address: 127.0.0.1
  port: 10808
  udp: 'udp'
`

// edit replaces one line of goodConfig (matched by its start) with another;
// an empty replacement removes it.
func edit(old, repl string) string {
	lines := strings.Split(goodConfig, "\n")
	for i, l := range lines {
		if strings.HasPrefix(l, old) {
			if repl == "" {
				return strings.Join(append(lines[:i:i], lines[i+1:]...), "\n")
			}
			lines[i] = repl
			return strings.Join(lines, "\n")
		}
	}
	panic("no line " + old)
}

func TestParseConfigAccepts(t *testing.T) {
	want := Config{
		Name: "wintun", MTU: 8500,
		IPv4: netip.MustParseAddr("198.18.0.1"), IPv6: netip.MustParseAddr("fc00::1"),
		SocksAddr: netip.MustParseAddr("127.0.0.1"), SocksPort: 10808, UDP: true,
	}
	cases := []struct {
		name string
		text string
		mod  func(*Config)
	}{
		{"as the client writes it", goodConfig, nil},
		{"CRLF, comments, double quotes", strings.ReplaceAll("# written by the client\n"+
			edit("  mtu:", `  mtu: "8500" # jumbo`), "\n", "\r\n"), nil},
		{"four-space indentation", strings.ReplaceAll(goodConfig, "  ", "    "), nil},
		{"udp missing: TCP only", edit("  udp:", ""), func(c *Config) { c.UDP = false }},
		{"udp other than udp: TCP only", edit("  udp:", "  udp: 'tcp'"), func(c *Config) { c.UDP = false }},
		{"multi-queue on", edit("  multi-queue:", "  multi-queue: true"), func(c *Config) { c.MultiQueue = true }},
		{"IPv6 socks address", edit("  address:", "  address: '::1'"), func(c *Config) { c.SocksAddr = netip.MustParseAddr("::1") }},
		{"limits", strings.NewReplacer("mtu: 8500", "mtu: 576", "port: 10808", "port: 65535").Replace(goodConfig), func(c *Config) { c.MTU, c.SocksPort = 576, 65535 }},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			got, err := parseConfig([]byte(tc.text))
			if err != nil {
				t.Fatalf("refused: %v", err)
			}
			w := want
			if tc.mod != nil {
				tc.mod(&w)
			}
			if *got != w {
				t.Fatalf("got %+v, want %+v", *got, w)
			}
		})
	}
}

func TestParseConfigRefuses(t *testing.T) {
	cases := []struct {
		name, text string
		// secret is text of the file that must not appear in the error.
		secret string
	}{
		{"name too long", edit("  name:", "  name: abcdefghijklmnop"), "abcdefghijklmnop"},
		{"name with a slash", edit("  name:", "  name: ../etc"), "../etc"},
		{"name with a space", edit("  name:", "  name: 'a b'"), "a b"},
		{"name empty", edit("  name:", "  name: ''"), ""},
		{"mtu too small", edit("  mtu:", "  mtu: 575"), "575"},
		{"mtu too large", edit("  mtu:", "  mtu: 65536"), "65536"},
		{"mtu not a number", edit("  mtu:", "  mtu: jumbo"), "jumbo"},
		{"ipv4 is IPv6", edit("  ipv4:", "  ipv4: 'fc00::2'"), "fc00::2"},
		{"ipv4 is a name", edit("  ipv4:", "  ipv4: gateway.lan"), "gateway.lan"},
		{"ipv4 with a prefix", edit("  ipv4:", "  ipv4: 198.18.0.1/15"), "198.18.0.1/15"},
		{"ipv6 is IPv4", edit("  ipv6:", "  ipv6: 10.0.0.1"), "10.0.0.1"},
		{"ipv6 is IPv4-mapped", edit("  ipv6:", "  ipv6: '::ffff:10.0.0.1'"), "::ffff:10.0.0.1"},
		{"socks address is a name", edit("  address:", "  address: localhost"), "localhost"},
		{"port zero", edit("  port:", "  port: 0"), ""},
		{"port too large", edit("  port:", "  port: 65536"), "65536"},
		{"port negative", edit("  port:", "  port: -1"), ""},
		{"multi-queue not a boolean", edit("  multi-queue:", "  multi-queue: maybe"), "maybe"},
		{"name missing", edit("  name:", ""), ""},
		{"port missing", edit("  port:", ""), ""},
		{"socks5 section missing", strings.Split(goodConfig, "socks5:")[0], ""},
		{"tunnel section missing", "socks5:" + strings.Split(goodConfig, "socks5:")[1], ""},
		{"empty file", "", ""},
		{"unknown key", edit("  port:", "  hunter2: x"), "hunter2"},
		{"unknown section", goodConfig + "secretsection:\n  a: b\n", "secretsection"},
		{"section repeated", goodConfig + "socks5:\n  port: 1\n", ""},
		{"key repeated", edit("  port:", "  port: 10808\n  port: 10809"), ""},
		{"key outside a section", "mtu: 1500\n" + goodConfig, "mtu"},
		{"indentation changes", edit("  mtu:", "   mtu: 8500"), ""},
		{"tab", edit("  mtu:", "\tmtu: 8500"), ""},
		{"list value", edit("  port:", "  port: [1, 2]"), "[1, 2]"},
		{"unterminated quote", edit("  ipv6:", "  ipv6: 'fc00::1"), "fc00::1"},
		{"not YAML at all", "root:x:0:0:root:/root:/bin/bash\n", "root:/root"},
		{"oversize", goodConfig + "#" + strings.Repeat("x", maxConfigSize) + "\n", "xxxx"},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			c, err := parseConfig([]byte(tc.text))
			if err == nil {
				t.Fatalf("accepted: %+v", c)
			}
			if tc.secret != "" && strings.Contains(err.Error(), tc.secret) {
				t.Fatalf("error %q repeats the file's text", err)
			}
		})
	}
}

func TestLoadConfig(t *testing.T) {
	dir := t.TempDir()
	write := func(name, text string) string {
		p := filepath.Join(dir, name)
		if err := os.WriteFile(p, []byte(text), 0o600); err != nil {
			t.Fatal(err)
		}
		return p
	}
	good := write("good.yaml", goodConfig)
	if _, err := loadConfig(good, nil); err != nil {
		t.Fatalf("good file refused: %v", err)
	}
	if _, err := loadConfig(good, func(os.FileInfo) bool { return false }); err == nil {
		t.Error("a file of the wrong owner was accepted")
	}
	bad := map[string]string{
		"too large":   write("big.yaml", goodConfig+strings.Repeat("#\n", maxConfigSize)),
		"missing":     filepath.Join(dir, "none.yaml"),
		"a directory": dir,
		"a device":    "/dev/zero",
	}
	// A FIFO nobody writes to would block an ordinary open for good.
	if fifo := filepath.Join(dir, "fifo"); mkfifo(fifo) == nil {
		bad["a FIFO"] = fifo
	}
	for name, path := range bad {
		if _, err := loadConfig(path, nil); err == nil {
			t.Errorf("%s: accepted", name)
		}
	}
}

func TestParseArgs(t *testing.T) {
	addrs := func(s ...string) []netip.Addr {
		var out []netip.Addr
		for _, a := range s {
			out = append(out, netip.MustParseAddr(a))
		}
		return out
	}
	ok := []struct {
		args []string
		want Options
	}{
		{[]string{"--cleanup"}, Options{Cleanup: true}},
		{[]string{"c.yaml"}, Options{ConfigPath: "c.yaml", DNS: defaultDNS}},
		{[]string{"c.yaml", "--bypass", "1.2.3.4", "--bypass", "2001:db8::1", "--kill-switch", "--dns", "1.1.1.1"},
			Options{ConfigPath: "c.yaml", Bypass: addrs("1.2.3.4", "2001:db8::1"), KillSwitch: true, DNS: netip.MustParseAddr("1.1.1.1")}},
		{[]string{"--bypass=1.2.3.4", "--bypass", "::ffff:1.2.3.4", "c.yaml", "--bypass", "5.6.7.8"},
			Options{ConfigPath: "c.yaml", Bypass: addrs("1.2.3.4", "5.6.7.8"), DNS: defaultDNS}},
	}
	for _, tc := range ok {
		got, err := parseArgs(tc.args)
		if err != nil {
			t.Errorf("%q refused: %v", tc.args, err)
		} else if !reflect.DeepEqual(got, tc.want) {
			t.Errorf("%q: got %+v, want %+v", tc.args, got, tc.want)
		}
	}
	bad := [][]string{
		{},
		{"--cleanup", "c.yaml"},
		{"c.yaml", "--cleanup"},
		{"a.yaml", "b.yaml"},
		{"c.yaml", "--bypass"},
		{"c.yaml", "--bypass", "vpn.example.com"},
		{"c.yaml", "--bypass", "10.0.0.0/8"},
		{"c.yaml", "--bypass", "fe80::1%eth0"},
		{"c.yaml", "--bypass", "0.0.0.0"},
		{"c.yaml", "--bypass", "224.0.0.1"},
		{"c.yaml", "--dns", "dns.google"},
		{"c.yaml", "--dns", "1.1.1.1", "--dns", "8.8.8.8"},
		{"c.yaml", "--kill-switch=yes"},
		{"c.yaml", "--verbose"},
		{"c.yaml", "-x"},
	}
	for _, args := range bad {
		if got, err := parseArgs(args); err == nil {
			t.Errorf("%q accepted: %+v", args, got)
		}
	}
}

func TestPlanRoutes(t *testing.T) {
	eth := Gateway{Via: netip.MustParseAddr("192.168.1.1"), LinkIndex: 2, LinkName: "eth0", Metric: 100}
	wifi := Gateway{Via: netip.MustParseAddr("10.0.0.1"), LinkIndex: 3, LinkName: "wlan0", Metric: 600}
	ownTunnel := Gateway{LinkIndex: 9, LinkName: "tun7", Metric: 0}
	ppp := Gateway{LinkIndex: 4, LinkName: "ppp0", Metric: 50}
	eth6 := Gateway{Via: netip.MustParseAddr("fe80::1"), LinkIndex: 2, LinkName: "eth0", Metric: 1024, IPv6: true}
	a := netip.MustParseAddr
	base4 := []string{
		"1.0.0.0/8 dev <tunnel> metric 1", "2.0.0.0/7 dev <tunnel> metric 1", "4.0.0.0/6 dev <tunnel> metric 1",
		"8.0.0.0/5 dev <tunnel> metric 1", "16.0.0.0/4 dev <tunnel> metric 1", "32.0.0.0/3 dev <tunnel> metric 1",
		"64.0.0.0/2 dev <tunnel> metric 1", "128.0.0.0/1 dev <tunnel> metric 1", "198.18.0.0/15 dev <tunnel> metric 1",
	}
	base6 := []string{"::/1 dev <tunnel> metric 1", "8000::/1 dev <tunnel> metric 1"}
	cases := []struct {
		name  string
		in    PlanInput
		extra []string // beyond the tunnel routes
		ipv6  bool
		notes int
	}{
		{
			name: "lowest metric gateway, never the tunnel's own default",
			in: PlanInput{Device: "tun7", IPv6: true, Bypass: []netip.Addr{a("203.0.113.5"), a("2001:db8::5")},
				Defaults: []Gateway{wifi, ownTunnel, eth, eth6}},
			extra: []string{"203.0.113.5/32 via 192.168.1.1 dev #2", "2001:db8::5/128 via fe80::1 dev #2"},
			ipv6:  true,
		},
		{
			name:  "default route without a gateway: a link route",
			in:    PlanInput{Device: "tun7", IPv6: true, Bypass: []netip.Addr{a("203.0.113.5")}, Defaults: []Gateway{eth, ppp}},
			extra: []string{"203.0.113.5/32 dev #4 scope link"},
			ipv6:  true,
		},
		{
			name: "no default route of the family: bypass skipped",
			in: PlanInput{Device: "tun7", IPv6: true, Bypass: []netip.Addr{a("203.0.113.5"), a("2001:db8::5")},
				Defaults: []Gateway{ownTunnel, eth6}},
			extra: []string{"2001:db8::5/128 via fe80::1 dev #2"},
			ipv6:  true, notes: 1,
		},
		{
			name:  "no IPv6 in the kernel",
			in:    PlanInput{Device: "tun7", IPv6: false, Defaults: []Gateway{eth}, Nameservers: []netip.Addr{a("2001:db8::53")}},
			notes: 1,
		},
		{
			name: "IPv6 off on the device only: blocked, bypass and nameserver of IPv6 left out",
			in: PlanInput{Device: "tun7", IPv6: false, KernelIPv6: true, Bypass: []netip.Addr{a("2001:db8::5")},
				Defaults: []Gateway{eth, eth6}, Nameservers: []netip.Addr{a("2001:db8::53")}},
			extra: []string{"unreachable ::/1 metric 1", "unreachable 8000::/1 metric 1", "2001:db8::5/128 via fe80::1 dev #2"},
			notes: 1,
		},
		{
			name: "nameservers: carried once, loopback, link-local and bypass ones left out",
			in: PlanInput{Device: "tun7", IPv6: true, Bypass: []netip.Addr{a("192.168.1.53")}, Defaults: []Gateway{eth},
				Nameservers: []netip.Addr{a("192.168.1.1"), a("127.0.0.53"), a("192.168.1.1"), a("fe80::1%eth0"),
					a("192.168.1.53"), a("2001:db8::53")}},
			extra: []string{"192.168.1.53/32 via 192.168.1.1 dev #2", "192.168.1.1/32 dev <tunnel> metric 1",
				"2001:db8::53/128 dev <tunnel> metric 1"},
			ipv6: true, notes: 3,
		},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			routes, notes := planRoutes(tc.in)
			var got []string
			for _, r := range routes {
				got = append(got, r.String())
			}
			want := slices.Clone(base4)
			if tc.ipv6 {
				want = append(want, base6...)
			}
			want = append(want, tc.extra...)
			if !reflect.DeepEqual(got, want) {
				t.Errorf("routes\n got %q\nwant %q", got, want)
			}
			if len(notes) != tc.notes {
				t.Errorf("notes %q, want %d of them", notes, tc.notes)
			}
		})
	}
}

func TestKillSwitchRuleset(t *testing.T) {
	text := killSwitchRuleset("tun7", []netip.Addr{netip.MustParseAddr("203.0.113.5"), netip.MustParseAddr("2001:db8::5")})
	// The chain's rules, in order: what is let out, then the drop.
	_, chain, _ := strings.Cut(text, "chain output {")
	var rules []string
	for _, l := range strings.Split(chain, "\n") {
		if l = strings.TrimSpace(l); l != "" && l != "}" {
			rules = append(rules, l)
		}
	}
	want := []string{
		"type filter hook output priority 0; policy accept;",
		`oifname "lo" accept`,
		`oifname "tun7" accept`,
		"ip daddr 203.0.113.5 accept",
		"ip6 daddr 2001:db8::5 accept",
		"icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert } accept",
		"drop",
	}
	if !reflect.DeepEqual(rules, want) {
		t.Fatalf("rules\n got %q\nwant %q", rules, want)
	}
	if !strings.Contains(text, "table inet orvelvpn_killswitch {") {
		t.Fatalf("table missing:\n%s", text)
	}
	// Where nft can check a script (root), the text must be valid nft.
	nft, err := exec.LookPath("nft")
	if err != nil || os.Geteuid() != 0 {
		t.Log("nft check skipped (needs nft and root)")
		return
	}
	cmd := exec.Command(nft, "-c", "-f", "-")
	cmd.Stdin = strings.NewReader(text)
	if out, err := cmd.CombinedOutput(); err != nil {
		t.Fatalf("nft -c refused the ruleset: %v\n%s\n%s", err, out, text)
	}
}

func TestResolvConfNameservers(t *testing.T) {
	conf := `# Generated by NetworkManager
search lan example.com
nameserver 192.168.1.1
nameserver	127.0.0.53
; nameserver 9.9.9.9
#nameserver 9.9.9.10
nameserver 2001:db8::53
nameserver fe80::1%eth0
nameserver not-an-address
nameserver 192.168.1.1
nameserver
options edns0 trust-ad
nameservers 1.1.1.1
`
	got := resolvConfNameservers(strings.NewReader(conf))
	want := []netip.Addr{netip.MustParseAddr("192.168.1.1"), netip.MustParseAddr("127.0.0.53"),
		netip.MustParseAddr("2001:db8::53"), netip.MustParseAddr("fe80::1%eth0")}
	if !reflect.DeepEqual(got, want) {
		t.Fatalf("got %v, want %v", got, want)
	}
}

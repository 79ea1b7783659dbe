package config

import (
	"net/netip"
	"reflect"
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
			got, err := Parse([]byte(tc.text))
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
		// A leading dash reached resolvectl as an option: revert -iwlan0.
		{"name starting with a dash", edit("  name:", "  name: -iwlan0"), "-iwlan0"},
		{"name starting with a dot", edit("  name:", "  name: .hidden"), ".hidden"},
		{"name with a dot", edit("  name:", "  name: tun.0"), "tun.0"},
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
		{"oversize", goodConfig + "#" + strings.Repeat("x", MaxSize) + "\n", "xxxx"},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			c, err := Parse([]byte(tc.text))
			if err == nil {
				t.Fatalf("accepted: %+v", c)
			}
			if tc.secret != "" && strings.Contains(err.Error(), tc.secret) {
				t.Fatalf("error %q repeats the file's text", err)
			}
		})
	}
}

func TestParseArgs(t *testing.T) {
	addrs := func(s ...string) []Bypass {
		var out []Bypass
		for _, a := range s {
			out = append(out, Bypass{Addr: netip.MustParseAddr(a)})
		}
		return out
	}
	exact := func(proto, a string, lo, hi uint16) Bypass {
		return Bypass{Addr: netip.MustParseAddr(a), Proto: proto, PortLo: lo, PortHi: hi}
	}
	ok := []struct {
		args []string
		want Options
	}{
		{[]string{"--cleanup"}, Options{Cleanup: true}},
		{[]string{"--cleanup", "--keep-kill-switch"}, Options{Cleanup: true, KeepKillSwitch: true}},
		{[]string{"--block"}, Options{Block: true, DNS: DefaultDNS}},
		{[]string{"--block", "--bypass", "203.0.113.5", "--bypass=2001:db8::5"},
			Options{Block: true, Bypass: addrs("203.0.113.5", "2001:db8::5"), DNS: DefaultDNS}},
		// Taken here, refused with a log line when the tunnel starts.
		{[]string{"c.yaml", "--bypass", "0.0.0.0", "--bypass", "224.0.0.1"},
			Options{ConfigPath: "c.yaml", Bypass: addrs("0.0.0.0", "224.0.0.1"), DNS: DefaultDNS}},
		{[]string{"c.yaml"}, Options{ConfigPath: "c.yaml", DNS: DefaultDNS}},
		{[]string{"c.yaml", "--bypass", "1.2.3.4", "--bypass", "2001:db8::1", "--kill-switch", "--dns", "1.1.1.1"},
			Options{ConfigPath: "c.yaml", Bypass: addrs("1.2.3.4", "2001:db8::1"), KillSwitch: true, DNS: netip.MustParseAddr("1.1.1.1")}},
		{[]string{"--bypass=1.2.3.4", "--bypass", "::ffff:1.2.3.4", "c.yaml", "--bypass", "5.6.7.8"},
			Options{ConfigPath: "c.yaml", Bypass: addrs("1.2.3.4", "5.6.7.8"), DNS: DefaultDNS}},
		// The exact form: one protocol, one port or a range; the same
		// address on another protocol or port is another bypass.
		{[]string{"c.yaml", "--bypass", "tcp,203.0.113.5,443", "--bypass=udp,2001:db8::1,20000-30000",
			"--bypass", "udp,203.0.113.5,443", "--bypass", "tcp,::ffff:203.0.113.5,443", "--bypass", "tcp,203.0.113.5,1-65535"},
			Options{ConfigPath: "c.yaml", Bypass: []Bypass{exact("tcp", "203.0.113.5", 443, 443),
				exact("udp", "2001:db8::1", 20000, 30000), exact("udp", "203.0.113.5", 443, 443),
				exact("tcp", "203.0.113.5", 1, 65535)}, DNS: DefaultDNS}},
		{[]string{"--block", "--bypass", "tcp,203.0.113.5,8443", "--bypass", "198.51.100.7"},
			Options{Block: true, Bypass: []Bypass{exact("tcp", "203.0.113.5", 8443, 8443),
				{Addr: netip.MustParseAddr("198.51.100.7")}}, DNS: DefaultDNS}},
	}
	for _, tc := range ok {
		got, err := ParseArgs(tc.args)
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
		{"--keep-kill-switch"},
		{"--keep-kill-switch", "--cleanup"},
		{"--cleanup", "--keep-kill-switch", "--keep-kill-switch"},
		{"c.yaml", "--keep-kill-switch"},
		{"--block", "c.yaml"},
		{"--block", "--kill-switch"},
		{"--block", "--dns", "1.1.1.1"},
		{"--block", "--cleanup"},
		{"c.yaml", "--block"},
		{"a.yaml", "b.yaml"},
		{"c.yaml", "--bypass"},
		{"c.yaml", "--bypass", "vpn.example.com"},
		{"c.yaml", "--bypass", "10.0.0.0/8"},
		{"c.yaml", "--bypass", "fe80::1%eth0"},
		{"c.yaml", "--bypass", "icmp,203.0.113.5,1"},
		{"c.yaml", "--bypass", "TCP,203.0.113.5,443"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,443,1"},
		{"c.yaml", "--bypass", "tcp,vpn.example.com,443"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,0"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,65536"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,+443"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,30000-20000"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5,20000-"},
		{"c.yaml", "--bypass", "tcp,203.0.113.5, 443"},
		{"c.yaml", "--dns", "0.0.0.0"},
		{"c.yaml", "--dns", "dns.google"},
		{"c.yaml", "--dns", "1.1.1.1", "--dns", "8.8.8.8"},
		{"c.yaml", "--kill-switch=yes"},
		{"c.yaml", "--verbose"},
		{"c.yaml", "-x"},
	}
	for _, args := range bad {
		if got, err := ParseArgs(args); err == nil {
			t.Errorf("%q accepted: %+v", args, got)
		}
	}
}

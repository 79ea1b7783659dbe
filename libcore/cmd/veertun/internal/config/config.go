// Package config reads what VeerTun is asked to do: its command line and the
// tunnel description (configTun.yaml) the client writes.
package config

import (
	"bufio"
	"bytes"
	"errors"
	"fmt"
	"net/netip"
	"regexp"
	"strconv"
	"strings"
)

// VeerTun runs as root with a configuration file and arguments that an
// unprivileged user chose, so everything is checked before it is used, and no
// error message repeats what the file holds: the path may name any file on
// the machine.

const MaxSize = 64 << 10

// Config is the tunnel description the client writes.
type Config struct {
	Name       string
	MTU        int
	IPv4       netip.Addr
	IPv6       netip.Addr
	MultiQueue bool
	SocksAddr  netip.Addr
	SocksPort  int
	UDP        bool
}

// Options are the command line.
type Options struct {
	Cleanup        bool
	KeepKillSwitch bool // with Cleanup: the kill switch table stays
	Block          bool // only the kill switch table, then exit
	ConfigPath     string
	Bypass         []Bypass
	KillSwitch     bool
	DNS            netip.Addr
}

var DefaultDNS = netip.MustParseAddr("8.8.8.8")

// Bypass is one proxy server kept around the tunnel: its address and the
// protocol and ports the engine dials it on. Proto "" is the bare form of
// earlier versions (a store they wrote still holds it): every protocol and
// port of the address.
type Bypass struct {
	Addr   netip.Addr
	Proto  string // "tcp", "udp" or "" (every protocol)
	PortLo uint16
	PortHi uint16
}

// Bare tells whether the bypass covers every protocol and port.
func (b Bypass) Bare() bool { return b.Proto == "" }

func (b Bypass) String() string {
	if b.Bare() {
		return b.Addr.String()
	}
	if b.PortLo == b.PortHi {
		return fmt.Sprintf("%s,%s,%d", b.Proto, b.Addr, b.PortLo)
	}
	return fmt.Sprintf("%s,%s,%d-%d", b.Proto, b.Addr, b.PortLo, b.PortHi)
}

// parseBypass reads PROTO,ADDR,PORT or PROTO,ADDR,FIRST-LAST (PROTO tcp or
// udp), or a bare ADDR.
func parseBypass(s string) (Bypass, error) {
	if !strings.Contains(s, ",") {
		addr, err := parseAddr(s)
		return Bypass{Addr: addr}, err
	}
	parts := strings.Split(s, ",")
	if len(parts) != 3 {
		return Bypass{}, errors.New("not PROTO,ADDR,PORT")
	}
	var b Bypass
	switch parts[0] {
	case "tcp", "udp":
		b.Proto = parts[0]
	default:
		return Bypass{}, errors.New("protocol must be tcp or udp")
	}
	addr, err := parseAddr(parts[1])
	if err != nil {
		return Bypass{}, err
	}
	b.Addr = addr
	lo, hi, isRange := strings.Cut(parts[2], "-")
	if !isRange {
		hi = lo
	}
	l, err1 := parsePort(lo)
	h, err2 := parsePort(hi)
	if err1 != nil || err2 != nil || l > h {
		return Bypass{}, errors.New("port must be 1 to 65535 or FIRST-LAST")
	}
	b.PortLo, b.PortHi = l, h
	return b, nil
}

func parsePort(s string) (uint16, error) {
	// Digits only: no sign, no spaces, no leading zeros' surprises beyond Atoi.
	if s == "" || strings.Trim(s, "0123456789") != "" || len(s) > 5 {
		return 0, errors.New("not a port")
	}
	n, err := strconv.Atoi(s)
	if err != nil || n < 1 || n > 65535 {
		return 0, errors.New("not a port")
	}
	return uint16(n), nil
}

// deviceName: no leading dash or dot, so that a name can never be taken
// for an option or a path by a tool it is handed to.
var deviceName = regexp.MustCompile(`^[A-Za-z0-9_][A-Za-z0-9_-]{0,14}$`)

const Usage = "usage: VeerTun CONFIG.yaml [--bypass PROTO,ADDR,PORT[-LAST]]... [--kill-switch] [--dns ADDR] | " +
	"VeerTun --cleanup [--keep-kill-switch] | VeerTun --block [--bypass PROTO,ADDR,PORT[-LAST]]..."

// ParseArgs reads the command line (without the program name).
func ParseArgs(args []string) (Options, error) {
	var o Options
	switch {
	case len(args) == 1 && args[0] == "--cleanup":
		o.Cleanup = true
		return o, nil
	case len(args) == 2 && args[0] == "--cleanup" && args[1] == "--keep-kill-switch":
		o.Cleanup, o.KeepKillSwitch = true, true
		return o, nil
	case len(args) >= 1 && args[0] == "--block":
		o.Block = true
		args = args[1:]
	}
	seenDNS := false
	for i := 0; i < len(args); i++ {
		arg := args[i]
		name, value, hasValue := arg, "", false
		if strings.HasPrefix(arg, "--") {
			if k, v, ok := strings.Cut(arg, "="); ok {
				name, value, hasValue = k, v, true
			}
		}
		switch name {
		case "--bypass", "--dns":
			if !hasValue {
				if i+1 >= len(args) {
					return o, fmt.Errorf("%s needs an address", name)
				}
				i++
				value = args[i]
			}
			if name == "--dns" {
				if seenDNS {
					return o, errors.New("--dns given twice")
				}
				seenDNS = true
			}
			if name == "--dns" {
				addr, err := parseHostAddr(value)
				if err != nil {
					return o, fmt.Errorf("%s: %v", name, err)
				}
				o.DNS = addr
				continue
			}
			// Any address is taken as a bypass here; those that must not
			// be one are refused later, each with a log line.
			b, err := parseBypass(value)
			if err != nil {
				return o, fmt.Errorf("%s: %v", name, err)
			}
			if !containsBypass(o.Bypass, b) {
				o.Bypass = append(o.Bypass, b)
			}
		case "--kill-switch":
			if hasValue {
				return o, errors.New("--kill-switch takes no value")
			}
			o.KillSwitch = true
		case "--cleanup", "--keep-kill-switch":
			return o, errors.New("--cleanup takes no other arguments but --keep-kill-switch")
		case "--block":
			return o, errors.New("--block comes first")
		default:
			if strings.HasPrefix(arg, "-") {
				return o, errors.New("unknown option")
			}
			if o.Block {
				return o, errors.New("--block takes no configuration file")
			}
			if o.ConfigPath != "" {
				return o, errors.New("more than one configuration file")
			}
			o.ConfigPath = arg
		}
	}
	if o.Block {
		if o.KillSwitch || seenDNS {
			return o, errors.New("--block takes only --bypass")
		}
		// A bypass equal to the default DNS address is refused as in a start.
		o.DNS = DefaultDNS
		return o, nil
	}
	if o.ConfigPath == "" {
		return o, errors.New("no configuration file")
	}
	if !o.DNS.IsValid() {
		o.DNS = DefaultDNS
	}
	return o, nil
}

// parseAddr accepts an IP literal without a zone. IPv4-mapped IPv6 is taken
// as the IPv4 address.
func parseAddr(s string) (netip.Addr, error) {
	addr, err := netip.ParseAddr(s)
	if err != nil || addr.Zone() != "" {
		return netip.Addr{}, errors.New("not an IP address")
	}
	return addr.Unmap(), nil
}

// parseHostAddr accepts an IP literal that can be a destination: no zone, not
// unspecified, not multicast. IPv4-mapped IPv6 is taken as the IPv4 address.
func parseHostAddr(s string) (netip.Addr, error) {
	addr, err := netip.ParseAddr(s)
	if err != nil || addr.Zone() != "" {
		return netip.Addr{}, errors.New("not an IP address")
	}
	addr = addr.Unmap()
	if addr.IsUnspecified() || addr.IsMulticast() {
		return netip.Addr{}, errors.New("not a host address")
	}
	return addr, nil
}

func containsBypass(list []Bypass, a Bypass) bool {
	for _, b := range list {
		if a == b {
			return true
		}
	}
	return false
}

// configKeys are the keys each section may hold; the marked ones are required.
var configKeys = map[string]map[string]bool{
	"tunnel": {"name": true, "mtu": true, "ipv4": true, "ipv6": true, "multi-queue": false},
	"socks5": {"address": true, "port": true, "udp": false},
}

// Parse reads the small YAML subset the client writes: two top-level
// mappings of scalars, plain or quoted, with comments and blank lines.
// Anything else (unknown or repeated keys, tabs, lists, nesting) is refused.
func Parse(data []byte) (*Config, error) {
	if len(data) > MaxSize {
		return nil, errors.New("configuration file too large")
	}
	data = bytes.TrimPrefix(data, []byte("\xef\xbb\xbf"))
	values := map[string]map[string]string{}
	section := ""
	indent := -1
	sc := bufio.NewScanner(bytes.NewReader(data))
	sc.Buffer(make([]byte, 0, 4096), MaxSize+1)
	lineNo := 0
	for sc.Scan() {
		lineNo++
		line := strings.TrimRight(sc.Text(), " \r")
		if strings.ContainsRune(line, '\t') {
			return nil, fmt.Errorf("line %d: tab character", lineNo)
		}
		trimmed := strings.TrimLeft(line, " ")
		if trimmed == "" || trimmed[0] == '#' {
			continue
		}
		if trimmed == "---" && lineNo == 1 {
			continue
		}
		lead := len(line) - len(trimmed)
		key, rest, ok := strings.Cut(trimmed, ":")
		if !ok || key == "" || (rest != "" && rest[0] != ' ') {
			return nil, fmt.Errorf("line %d: not a key and value", lineNo)
		}
		value, err := scalar(strings.TrimSpace(rest))
		if err != nil {
			return nil, fmt.Errorf("line %d: %v", lineNo, err)
		}
		if lead == 0 {
			if value != "" {
				return nil, fmt.Errorf("line %d: a section holds no value", lineNo)
			}
			if _, known := configKeys[key]; !known {
				return nil, fmt.Errorf("line %d: unknown section", lineNo)
			}
			if _, dup := values[key]; dup {
				return nil, fmt.Errorf("line %d: section repeated", lineNo)
			}
			section, indent = key, -1
			values[key] = map[string]string{}
			continue
		}
		if section == "" {
			return nil, fmt.Errorf("line %d: indented line outside a section", lineNo)
		}
		if indent < 0 {
			indent = lead
		} else if lead != indent {
			return nil, fmt.Errorf("line %d: inconsistent indentation", lineNo)
		}
		if _, known := configKeys[section][key]; !known {
			return nil, fmt.Errorf("line %d: unknown key in %s", lineNo, section)
		}
		if _, dup := values[section][key]; dup {
			return nil, fmt.Errorf("line %d: key repeated", lineNo)
		}
		values[section][key] = value
	}
	if err := sc.Err(); err != nil {
		return nil, errors.New("configuration file unreadable")
	}
	for sec, keys := range configKeys {
		if _, ok := values[sec]; !ok {
			return nil, fmt.Errorf("section %s missing", sec)
		}
		for key, required := range keys {
			if _, ok := values[sec][key]; required && !ok {
				return nil, fmt.Errorf("%s.%s missing", sec, key)
			}
		}
	}
	return checkConfig(values)
}

// scalar unquotes a value: plain (a trailing " #" comment dropped), single
// quoted (” for a quote) or double quoted without escapes.
func scalar(s string) (string, error) {
	if s == "" {
		return "", nil
	}
	switch s[0] {
	case '\'', '"':
		q := s[0]
		var b strings.Builder
		for i := 1; i < len(s); i++ {
			c := s[i]
			if c == '\\' && q == '"' {
				return "", errors.New("escapes are not supported")
			}
			if c != q {
				b.WriteByte(c)
				continue
			}
			if q == '\'' && i+1 < len(s) && s[i+1] == '\'' {
				b.WriteByte('\'')
				i++
				continue
			}
			tail := strings.TrimSpace(s[i+1:])
			if tail != "" && tail[0] != '#' {
				return "", errors.New("text after a quoted value")
			}
			return b.String(), nil
		}
		return "", errors.New("unterminated quote")
	case '[', '{', '&', '*', '!', '|', '>', '%', '@', '`':
		return "", errors.New("unsupported value")
	}
	if i := strings.Index(s, " #"); i >= 0 {
		s = strings.TrimSpace(s[:i])
	}
	return s, nil
}

func checkConfig(v map[string]map[string]string) (*Config, error) {
	c := &Config{}
	t, s := v["tunnel"], v["socks5"]
	if !deviceName.MatchString(t["name"]) {
		return nil, errors.New("tunnel.name is not a valid interface name")
	}
	c.Name = t["name"]
	mtu, err := strconv.Atoi(t["mtu"])
	if err != nil || mtu < 576 || mtu > 65535 {
		return nil, errors.New("tunnel.mtu must be a number from 576 to 65535")
	}
	c.MTU = mtu
	if c.IPv4, err = netip.ParseAddr(t["ipv4"]); err != nil || !c.IPv4.Is4() || c.IPv4.IsUnspecified() || c.IPv4.IsMulticast() {
		return nil, errors.New("tunnel.ipv4 is not an IPv4 address")
	}
	if c.IPv6, err = netip.ParseAddr(t["ipv6"]); err != nil || !c.IPv6.Is6() || c.IPv6.Is4In6() || c.IPv6.Zone() != "" || c.IPv6.IsUnspecified() || c.IPv6.IsMulticast() {
		return nil, errors.New("tunnel.ipv6 is not an IPv6 address")
	}
	switch mq, ok := t["multi-queue"]; {
	case !ok || mq == "false":
	case mq == "true":
		c.MultiQueue = true
	default:
		return nil, errors.New("tunnel.multi-queue must be true or false")
	}
	if c.SocksAddr, err = netip.ParseAddr(s["address"]); err != nil || c.SocksAddr.Zone() != "" || c.SocksAddr.IsUnspecified() || c.SocksAddr.IsMulticast() {
		return nil, errors.New("socks5.address is not an IP address")
	}
	c.SocksAddr = c.SocksAddr.Unmap()
	port, err := strconv.Atoi(s["port"])
	if err != nil || port < 1 || port > 65535 {
		return nil, errors.New("socks5.port must be a number from 1 to 65535")
	}
	c.SocksPort = port
	c.UDP = s["udp"] == "udp"
	return c, nil
}

package main

import (
	"fmt"
	"strconv"
	"strings"

	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/infra/conf"

	"orvelvpn/libcore/quic"
)

// QUIC protocols the engine does not speak run in outbounds of our own
// (package quic). The configuration keeps its form: each such outbound is
// built by the engine as a blackhole that carries the server's TLS and
// socket settings, and the real outbound replaces it after the build. Should
// the replacement ever be missed, the placeholder sends nothing anywhere.

// quicOutbounds are the outbounds to put in place after the build, by tag.
type quicOutbounds map[string]*quic.Settings

// takeQUICOutbounds turns every Hysteria version 1 and TUIC outbound of
// root into a placeholder and returns what replaces each.
func takeQUICOutbounds(root object) (quicOutbounds, error) {
	swaps := quicOutbounds{}
	n := 0
	for _, key := range []string{"outbounds", "outboundDetour"} {
		for _, o := range asList(root[key]) {
			out := asObject(o)
			var s *quic.Settings
			var err error
			switch {
			case isHysteria1(out):
				s, err = hysteria1Settings(out)
			case out != nil && strings.EqualFold(asText(out["protocol"]), "tuic"):
				s, err = tuicSettings(out)
			default:
				continue
			}
			if err != nil {
				return nil, err
			}
			tag := asText(out["tag"])
			if tag == "" {
				n++
				tag = fmt.Sprintf("quic-%d", n)
			}
			if swaps[tag] != nil {
				return nil, fmt.Errorf("two outbounds are tagged %q", tag)
			}
			swaps[tag] = s
			makePlaceholder(out, tag)
		}
	}
	if len(swaps) == 0 {
		return nil, nil
	}
	return swaps, nil
}

func (q quicOutbounds) swapInto(config *core.Config) error {
	if len(q) == 0 {
		return nil
	}
	return quic.Swap(config, q)
}

func isHysteria1(out object) bool {
	if out == nil || !strings.EqualFold(asText(out["protocol"]), "hysteria") {
		return false
	}
	if v, ok := asInt(asObject(out["settings"])["version"]); ok && v == 1 {
		return true
	}
	hy := asObject(asObject(out["streamSettings"])["hysteriaSettings"])
	v, ok := asInt(hy["version"])
	return ok && v == 1
}

// makePlaceholder keeps of out only what our outbound takes from the engine:
// its tag, TLS and socket settings.
func makePlaceholder(out object, tag string) {
	stream := asObject(out["streamSettings"])
	placeholder := object{"network": "raw", "security": "tls"}
	for _, key := range []string{"tlsSettings", "sockopt"} {
		if v, ok := stream[key]; ok {
			placeholder[key] = v
		}
	}
	for k := range out {
		delete(out, k)
	}
	out["protocol"] = "blackhole"
	out["tag"] = tag
	out["settings"] = object{}
	out["streamSettings"] = placeholder
}

func hysteria1Settings(out object) (*quic.Settings, error) {
	settings := asObject(out["settings"])
	hy := asObject(asObject(out["streamSettings"])["hysteriaSettings"])
	s := &quic.Settings{
		Protocol: "hysteria",
		Address:  asText(settings["address"]),
		Auth:     asText(hy["auth"]),
	}
	if s.Address == "" {
		return nil, fmt.Errorf("Hysteria: the server has no address")
	}
	if ports := asText(settings["port"]); strings.ContainsAny(ports, "-,") {
		list, err := portList(ports)
		if err != nil {
			return nil, err
		}
		s.Ports = list
	} else if port, ok := asInt(settings["port"]); ok && port > 0 && port < 65536 {
		s.Port = uint32(port)
	} else if ports != "" {
		list, err := portList(ports)
		if err != nil {
			return nil, err
		}
		s.Ports = list
	}
	if ports := asText(settings["ports"]); ports != "" {
		list, err := portList(ports)
		if err != nil {
			return nil, err
		}
		s.Ports = list
	}
	if s.Port == 0 && len(s.Ports) == 0 {
		return nil, fmt.Errorf("Hysteria: the server has no port")
	}
	if interval, ok := asInt(hy["hopInterval"]); ok {
		s.HopInterval = interval
	}
	var err error
	if s.UpBps, err = hysteriaRate(hy["up"]); err != nil {
		return nil, err
	}
	if s.DownBps, err = hysteriaRate(hy["down"]); err != nil {
		return nil, err
	}
	obfs := strings.TrimSpace(asText(hy["obfs"]))
	password := asText(hy["obfsParam"])
	switch strings.ToLower(obfs) {
	case "", "none":
	case "xplus":
		if password == "" {
			return nil, refusal(feature{"Hysteria", "obfs"}, "xplus without a password")
		}
	default:
		return nil, refusal(feature{"Hysteria", "obfs"}, obfs)
	}
	s.Obfs = password
	switch proto := strings.ToLower(strings.TrimSpace(asText(hy["protocol"]))); proto {
	case "", "udp":
	case "wechat-video":
		s.Header = proto
	default:
		return nil, refusal(feature{"Hysteria", "protocol"}, proto)
	}
	if w, ok := asInt(hy["recvWindowConn"]); ok && w > 0 {
		s.ConnWindow = uint64(w)
	}
	if w, ok := asInt(hy["recvWindow"]); ok && w > 0 {
		s.StreamWindow = uint64(w)
	}
	return s, nil
}

// hysteriaRate reads a rate as links write it (a bare number is Mbps) in
// bytes per second; 0 when none is given.
func hysteriaRate(v interface{}) (uint64, error) {
	text := strings.TrimSpace(asText(v))
	if n, ok := v.(interface{ String() string }); ok && text == "" {
		text = n.String()
	}
	if text == "" || text == "0" {
		return 0, nil
	}
	if f, err := strconv.ParseFloat(text, 64); err == nil {
		if f <= 0 {
			return 0, nil
		}
		return uint64(f * 125000), nil
	}
	bps, err := conf.Bandwidth(text).Bps()
	if err != nil {
		return 0, fmt.Errorf("Hysteria: unreadable rate %q", text)
	}
	return bps, nil
}

// portList reads "443", "20000-30000" or "20000-20010,443".
func portList(text string) ([]uint32, error) {
	var ports []uint32
	for _, part := range strings.Split(text, ",") {
		part = strings.TrimSpace(part)
		lo, hi, isRange := strings.Cut(part, "-")
		a, err1 := strconv.ParseUint(strings.TrimSpace(lo), 10, 16)
		b := a
		var err2 error
		if isRange {
			b, err2 = strconv.ParseUint(strings.TrimSpace(hi), 10, 16)
		}
		if err1 != nil || err2 != nil || a == 0 || b < a {
			return nil, fmt.Errorf("Hysteria: %q is not a port or port range", text)
		}
		for p := a; p <= b; p++ {
			ports = append(ports, uint32(p))
		}
	}
	return ports, nil
}

// tuicSettings reads a TUIC outbound: the server in settings (camelCase or
// the snake_case names TUIC's own configurations use).
func tuicSettings(out object) (*quic.Settings, error) {
	settings := asObject(out["settings"])
	text := func(names ...string) string {
		for _, name := range names {
			if v := strings.TrimSpace(asText(settings[name])); v != "" {
				return v
			}
		}
		return ""
	}
	s := &quic.Settings{
		Protocol:   "tuic",
		Address:    text("address", "server"),
		UUID:       text("uuid", "id"),
		Password:   asText(settings["password"]),
		Congestion: strings.ToLower(text("congestionControl", "congestion_control", "congestion")),
		UDPRelay:   strings.ToLower(text("udpRelayMode", "udp_relay_mode")),
	}
	port, ok := asInt(settings["port"])
	if !ok {
		port, ok = asInt(settings["server_port"])
	}
	if s.Address == "" || !ok || port <= 0 || port > 65535 {
		return nil, fmt.Errorf("TUIC: the server has no address or port")
	}
	s.Port = uint32(port)
	switch s.Congestion {
	case "", "bbr", "cubic", "new_reno":
	default:
		return nil, refusal(feature{"TUIC", "congestion"}, s.Congestion)
	}
	switch s.UDPRelay {
	case "", "native", "quic":
	default:
		return nil, refusal(feature{"TUIC", "udp"}, s.UDPRelay)
	}
	return s, nil
}

package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"sort"
	"strings"

	jsonreader "v2ray.com/core/infra/conf/json"
)

// The client writes its configurations for the Xray dialect. v2ray-core 4.34
// reads the same format, minus some later additions. Additions that only tune
// performance or bookkeeping are removed or rewritten here; additions that
// protect the connection or decide where traffic goes are refused, because
// silently dropping them would run a weaker or differently routed connection
// than the user chose.

// unsupportedError names the part of a configuration this core refuses to run.
type unsupportedError struct{ what string }

func (e *unsupportedError) Error() string { return "unsupported by this core: " + e.what }

func refuse(format string, args ...interface{}) error {
	return &unsupportedError{what: fmt.Sprintf(format, args...)}
}

type object = map[string]interface{}

// parseConfig reads a configuration the way the engine does (comments allowed)
// and keeps numbers as written.
func parseConfig(text string) (object, error) {
	dec := json.NewDecoder(&jsonreader.Reader{Reader: strings.NewReader(text)})
	dec.UseNumber()
	var root interface{}
	if err := dec.Decode(&root); err != nil {
		return nil, fmt.Errorf("invalid configuration JSON: %v", err)
	}
	obj, ok := root.(object)
	if !ok {
		return nil, fmt.Errorf("invalid configuration JSON: the top level is not an object")
	}
	return obj, nil
}

func encodeConfig(root object) ([]byte, error) {
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetEscapeHTML(false)
	if err := enc.Encode(root); err != nil {
		return nil, err
	}
	return buf.Bytes(), nil
}

func asObject(v interface{}) object {
	o, _ := v.(object)
	return o
}

func asList(v interface{}) []interface{} {
	l, _ := v.([]interface{})
	return l
}

func asText(v interface{}) string {
	s, _ := v.(string)
	return s
}

// adaptConfig rewrites an Xray configuration into one v2ray-core 4.34 runs with
// the same meaning, or returns an *unsupportedError naming what it cannot honour.
func adaptConfig(root object) error {
	// Health probing of balancer members; 4.34 balances without it.
	delete(root, "observatory")
	delete(root, "burstObservatory")

	for _, key := range []string{"inbounds", "inboundDetour"} {
		for _, in := range asList(root[key]) {
			if err := adaptInbound(asObject(in)); err != nil {
				return err
			}
		}
	}
	if in := asObject(root["inbound"]); in != nil {
		if err := adaptInbound(in); err != nil {
			return err
		}
	}
	for _, key := range []string{"outbounds", "outboundDetour"} {
		for _, out := range asList(root[key]) {
			if err := adaptOutbound(asObject(out)); err != nil {
				return err
			}
		}
	}
	if out := asObject(root["outbound"]); out != nil {
		if err := adaptOutbound(out); err != nil {
			return err
		}
	}
	if transport := asObject(root["transport"]); transport != nil {
		if err := checkTransportDefaults(transport); err != nil {
			return err
		}
	}
	adaptRouting(asObject(root["routing"]))
	return nil
}

func adaptInbound(in object) error {
	if in == nil {
		return nil
	}
	if sniffing := asObject(in["sniffing"]); sniffing != nil {
		// 4.34 always overrides the destination with what it sniffed; the
		// route-only and exclusion refinements are not available.
		delete(sniffing, "routeOnly")
		delete(sniffing, "metadataOnly")
		delete(sniffing, "domainsExcluded")
		if list, ok := sniffing["destOverride"].([]interface{}); ok {
			kept := make([]interface{}, 0, len(list))
			for _, p := range list {
				switch strings.ToLower(asText(p)) {
				case "http", "tls", "https", "ssl":
					kept = append(kept, p)
				}
				// "quic" and the fake-DNS variants have no sniffer here.
			}
			sniffing["destOverride"] = kept
		}
	}
	return adaptStream(asObject(in["streamSettings"]))
}

var outboundNames = map[string]string{
	"wireguard": "WireGuard outbound",
	"hysteria":  "Hysteria outbound",
	"hysteria2": "Hysteria2 outbound",
	"tuic":      "TUIC outbound",
	"loopback":  "loopback outbound",
}

var knownOutbounds = map[string]bool{
	"blackhole": true, "freedom": true, "http": true, "shadowsocks": true, "socks": true,
	"vless": true, "vmess": true, "trojan": true, "mtproto": true, "dns": true,
}

func adaptOutbound(out object) error {
	if out == nil {
		return nil
	}
	protocol := strings.ToLower(asText(out["protocol"]))
	if name, ok := outboundNames[protocol]; ok {
		return refuse("%s", name)
	}
	if protocol != "" && !knownOutbounds[protocol] {
		return refuse("%q outbound", asText(out["protocol"]))
	}
	settings := asObject(out["settings"])
	switch protocol {
	case "vmess":
		// Xray always speaks AEAD VMess and ignores alterId; 4.34 would fall
		// back to the legacy MD5 handshake for a non-zero value.
		for _, server := range asList(settings["vnext"]) {
			for _, user := range asList(asObject(server)["users"]) {
				if u := asObject(user); u != nil {
					u["alterId"] = 0
				}
			}
		}
	case "vless":
		for _, server := range asList(settings["vnext"]) {
			for _, user := range asList(asObject(server)["users"]) {
				if flow := asText(asObject(user)["flow"]); flow != "" {
					return refuse("VLESS flow %q", flow)
				}
			}
		}
	case "trojan":
		for _, server := range asList(settings["servers"]) {
			if flow := asText(asObject(server)["flow"]); flow != "" {
				return refuse("Trojan flow %q", flow)
			}
		}
	case "shadowsocks":
		for _, server := range asList(settings["servers"]) {
			method := asText(asObject(server)["method"])
			if strings.HasPrefix(strings.ToLower(method), "2022-") {
				return refuse("Shadowsocks method %q", method)
			}
		}
	case "freedom":
		if settings != nil {
			if ds, ok := settings["domainStrategy"].(string); ok {
				settings["domainStrategy"] = freedomDomainStrategy(ds)
			}
		}
	}
	return adaptStream(asObject(out["streamSettings"]))
}

// freedomDomainStrategy spells Xray's resolution strategies the way 4.34
// reads them. The "Force" variants fail instead of falling back to the
// domain; 4.34 resolves the same way and falls back, which only matters when
// resolution already failed.
func freedomDomainStrategy(ds string) string {
	s := strings.ToLower(ds)
	s = strings.TrimPrefix(s, "force")
	switch s {
	case "ip", "useip", "use_ip", "ipv4v6", "ipv6v4", "useipv4v6", "useipv6v4":
		return "UseIP"
	case "ipv4", "useip4", "useipv4", "use_ipv4", "use_ip4":
		return "UseIPv4"
	case "ipv6", "useip6", "useipv6", "use_ipv6", "use_ip6":
		return "UseIPv6"
	}
	return ds
}

var transportNames = map[string]string{
	"grpc":        "gRPC transport",
	"gun":         "gRPC transport",
	"xhttp":       "XHTTP transport",
	"splithttp":   "split-HTTP transport",
	"httpupgrade": "HTTP-upgrade transport",
	"hysteria":    "Hysteria transport",
}

var knownTransports = map[string]bool{
	"": true, "tcp": true, "kcp": true, "mkcp": true, "ws": true, "websocket": true,
	"http": true, "h2": true, "quic": true, "ds": true, "domainsocket": true,
}

func adaptStream(stream object) error {
	if stream == nil {
		return nil
	}
	network := strings.ToLower(asText(stream["network"]))
	if network == "raw" {
		// Xray's newer name for the plain TCP transport.
		stream["network"] = "tcp"
		if raw, ok := stream["rawSettings"]; ok {
			if _, has := stream["tcpSettings"]; !has {
				stream["tcpSettings"] = raw
			}
		}
		network = "tcp"
	}
	delete(stream, "rawSettings")
	if name, ok := transportNames[network]; ok {
		return refuse("%s", name)
	}
	if !knownTransports[network] {
		return refuse("%q transport", asText(stream["network"]))
	}

	switch security := strings.ToLower(asText(stream["security"])); security {
	case "", "none", "tls":
	case "reality":
		return refuse("REALITY security")
	case "xtls":
		return refuse("XTLS security")
	default:
		return refuse("%q security", asText(stream["security"]))
	}
	if strings.EqualFold(asText(stream["security"]), "tls") {
		if err := adaptTLS(asObject(stream["tlsSettings"])); err != nil {
			return err
		}
	}

	if ws := asObject(stream["wsSettings"]); ws != nil {
		// Xray names the WebSocket host directly; 4.34 only knows the header.
		if host := asText(ws["host"]); host != "" {
			headers := asObject(ws["headers"])
			if headers == nil {
				headers = object{}
				ws["headers"] = headers
			}
			if !hasKeyFold(headers, "host") {
				headers["Host"] = host
			}
		}
		delete(ws, "host")
		delete(ws, "heartbeatPeriod")
	}
	return adaptSockopt(asObject(stream["sockopt"]))
}

func hasKeyFold(o object, key string) bool {
	for k := range o {
		if strings.EqualFold(k, key) {
			return true
		}
	}
	return false
}

// TLS members 4.34 implements as Xray does.
var tlsKept = map[string]bool{
	"serverName": true, "allowInsecure": true, "alpn": true, "certificates": true,
	"disableSystemRoot": true, "enableSessionResumption": true,
}

// TLS members that do not touch what the peer must prove: client-hello
// mimicry, debugging output, server-only switches, and version and cipher
// preferences that the engine's defaults (TLS 1.2 and later, modern AEAD
// suites) already meet.
var tlsDropped = map[string]bool{
	"fingerprint": true, "show": true, "masterKeyLog": true, "rejectUnknownSni": true,
	"maxVersion": true, "cipherSuites": true, "curvePreferences": true,
	"preferServerCipherSuites": true,
}

func adaptTLS(tls object) error {
	if tls == nil {
		return nil
	}
	names := make([]string, 0, len(tls))
	for k := range tls {
		names = append(names, k)
	}
	sort.Strings(names)
	for _, k := range names {
		switch {
		case tlsKept[k]:
		case tlsDropped[k]:
			delete(tls, k)
		case k == "minVersion":
			switch asText(tls[k]) {
			case "", "1.0", "1.1", "1.2":
				delete(tls, k)
			default:
				return refuse("TLS minVersion %q", asText(tls[k]))
			}
		case strings.HasPrefix(k, "pinnedPeerCert"):
			if tls[k] == nil || asText(tls[k]) == "" && len(asList(tls[k])) == 0 {
				delete(tls, k)
				continue
			}
			return refuse("TLS certificate pin (%s)", k)
		case strings.HasPrefix(k, "ech"):
			return refuse("TLS encrypted client hello (%s)", k)
		default:
			return refuse("TLS setting %q", k)
		}
	}
	return nil
}

// Socket options that only tune the kernel or the dialer's resolution order.
var sockoptDropped = map[string]bool{
	"domainStrategy": true, "happyEyeballs": true, "tcpKeepAliveInterval": true,
	"tcpKeepAliveIdle": true, "tcpCongestion": true, "tcpUserTimeout": true,
	"tcpMaxSeg": true, "tcpWindowClamp": true, "tcpNoDelay": true, "tcpMptcp": true,
	"V6Only": true, "v6only": true, "customSockopt": true,
}

func adaptSockopt(sockopt object) error {
	if sockopt == nil {
		return nil
	}
	if v := asText(sockopt["dialerProxy"]); v != "" {
		return refuse("sockopt dialerProxy %q", v)
	}
	if v := asText(sockopt["interface"]); v != "" {
		return refuse("sockopt interface %q", v)
	}
	delete(sockopt, "dialerProxy")
	delete(sockopt, "interface")
	for k := range sockopt {
		if sockoptDropped[k] {
			delete(sockopt, k)
		}
	}
	return nil
}

func checkTransportDefaults(transport object) error {
	for _, key := range []string{"grpcSettings", "xhttpSettings", "splithttpSettings", "httpupgradeSettings"} {
		if asObject(transport[key]) != nil {
			return refuse("%s", transportNames[strings.TrimSuffix(strings.ToLower(key), "settings")])
		}
	}
	return nil
}

func adaptRouting(routing object) {
	if routing == nil {
		return
	}
	// Routing "domainStrategy" needs no rewrite: both engines read it without
	// regard to case and treat anything unknown, "UseIp" included, as "AsIs".
	delete(routing, "domainMatcher")
	for _, b := range asList(routing["balancers"]) {
		if balancer := asObject(b); balancer != nil {
			// 4.34 has one strategy (random choice among the selected
			// outbounds) and no fallback outbound.
			delete(balancer, "strategy")
			delete(balancer, "fallbackTag")
		}
	}
}

// stripForProbe turns a configuration into one that only dials out: no local
// listeners (they would clash with the running core's ports), no API and no
// routing, so that the probe goes through the server's own outbound, the
// one tagged "proxy" or else the first.
func stripForProbe(root object) {
	for _, key := range []string{"inbounds", "inbound", "inboundDetour", "api", "routing", "reverse"} {
		delete(root, key)
	}
	outs := asList(root["outbounds"])
	for i, o := range outs {
		if i > 0 && asText(asObject(o)["tag"]) == "proxy" {
			outs[0], outs[i] = outs[i], outs[0]
			break
		}
	}
}

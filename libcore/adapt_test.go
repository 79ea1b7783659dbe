//go:build libcoretest

package main

import "testing"

// Every entry of the refusal table is reached from a configuration, and the
// refusal reads exactly as the table names it: an entry the checks never
// look up, or a lookup under a name the table does not hold, fails here.
func TestEveryRefusalIsReachedAndReadsAsNamed(t *testing.T) {
	cases := []struct {
		f        feature
		outbound string
		want     string
	}{
		{feature{"TUIC", "congestion"}, `{"protocol":"TUIC","settings":{"address":"h","port":1,"congestion_control":"Vegas"}}`,
			`TUIC congestion control "vegas"`},
		{feature{"TUIC", "udp"}, `{"protocol":"tuic","settings":{"address":"h","port":1,"udpRelayMode":"tcp"}}`,
			`TUIC UDP relay mode "tcp"`},
		{feature{"outbound", "mtproto"}, `{"protocol":"mtproto"}`, "MTProto outbound"},
		{feature{"unknown", "outbound"}, `{"protocol":"Snell"}`, `"Snell" outbound`},
		{feature{"transport", "http"}, `{"protocol":"vless","streamSettings":{"network":"http"}}`, "HTTP/2 transport"},
		{feature{"transport", "h2"}, `{"protocol":"vless","streamSettings":{"network":"H2"}}`, "HTTP/2 transport"},
		{feature{"transport", "h3"}, `{"protocol":"vless","streamSettings":{"network":"h3"}}`, "HTTP/3 transport"},
		{feature{"transport", "quic"}, `{"protocol":"vless","streamSettings":{"network":"quic"}}`, "QUIC transport"},
		{feature{"transport", "ds"}, `{"protocol":"vless","streamSettings":{"network":"ds"}}`, "domain-socket transport"},
		{feature{"transport", "domainsocket"}, `{"protocol":"vless","streamSettings":{"network":"domainsocket"}}`, "domain-socket transport"},
		{feature{"security", "xtls"}, `{"protocol":"vless","streamSettings":{"security":"XTLS"}}`, "legacy XTLS security"},
		{feature{"Hysteria", "version"}, `{"protocol":"hysteria","settings":{"version":3}}`,
			"Hysteria version 3 (versions 1 and 2 run)"},
		{feature{"Hysteria", "protocol"}, `{"protocol":"hysteria","settings":{"address":"h","port":1,"version":1},"streamSettings":{"hysteriaSettings":{"protocol":"faketcp"}}}`,
			`Hysteria over "faketcp" (raw sockets; only udp and wechat-video run)`},
		{feature{"Hysteria", "obfs"}, `{"protocol":"hysteria","settings":{"address":"h","port":1,"version":1},"streamSettings":{"hysteriaSettings":{"obfs":"gecko"}}}`,
			`Hysteria obfuscation "gecko"`},
		{feature{"Hysteria2", "obfs"}, `{"protocol":"hysteria","streamSettings":{"network":"hysteria","hysteriaSettings":{"obfs":"gecko"}}}`,
			`Hysteria2 obfuscation "gecko"`},
		{feature{"Trojan", "flow"}, `{"protocol":"trojan","settings":{"servers":[{"flow":"xtls-rprx-splice"}]}}`,
			`Trojan with flow "xtls-rprx-splice" (legacy XTLS)`},
		{feature{"mKCP", "header"}, `{"protocol":"vmess","streamSettings":{"network":"kcp","kcpSettings":{"header":{"type":"Quake"}}}}`,
			`mKCP header "Quake"`},
		{feature{"TLS", "allowInsecure"}, `{"protocol":"vless","streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true}}}`,
			"TLS that skips certificate checks (allowInsecure) without a pinned certificate"},
	}
	reached := map[feature]bool{}
	for _, c := range cases {
		root, err := parseConfig(`{"outbounds":[` + c.outbound + `]}`)
		if err != nil {
			t.Fatal(err)
		}
		if _, err = takeQUICOutbounds(root); err == nil {
			err = adaptConfig(root)
		}
		if err == nil || err.Error() != "unsupported by this core: "+c.want {
			t.Errorf("%v: got %v, want the refusal %q", c.f, err, c.want)
			continue
		}
		reached[c.f] = true
	}
	for f := range cannotRun {
		if !reached[f] {
			t.Errorf("%v: no configuration reaches this refusal", f)
		}
	}
	// A value that happens to spell an option's name is not that option.
	root, _ := parseConfig(`{"outbounds":[{"protocol":"vless","streamSettings":{"network":"version","security":"allowInsecure"}}]}`)
	if err := adaptConfig(root); err != nil {
		t.Errorf("refused by an option's name: %v", err)
	}
}

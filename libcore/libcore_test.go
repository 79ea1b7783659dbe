//go:build libcoretest

package main

import (
	"encoding/json"
	"fmt"
	"net"
	"net/http"
	"net/http/httptest"
	"strings"
	"sync/atomic"
	"testing"
	"time"
)

func freePort(t *testing.T) int {
	t.Helper()
	l, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer l.Close()
	return l.Addr().(*net.TCPAddr).Port
}

// A SOCKS inbound straight to a freedom outbound: the smallest configuration
// that carries a request to a local target.
func directConfig(socksPort int) string {
	return fmt.Sprintf(`{
	  "log": {"loglevel": "none"},
	  "stats": {},
	  "policy": {"system": {"statsInboundUplink": true, "statsInboundDownlink": true}},
	  "inbounds": [{"tag": "in", "listen": "127.0.0.1", "port": %d, "protocol": "socks",
	                "settings": {"auth": "noauth"}}],
	  "outbounds": [{"tag": "proxy", "protocol": "freedom"}]
	}`, socksPort)
}

func target(t *testing.T) (*httptest.Server, *atomic.Int32) {
	var hits atomic.Int32
	srv := httptest.NewServer(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		hits.Add(1)
		w.WriteHeader(http.StatusNoContent)
	}))
	t.Cleanup(srv.Close)
	return srv, &hits
}

func TestPanicOnTheProbeGoroutineIsRecovered(t *testing.T) {
	srv, hits := target(t)
	if got := callStartCore(directConfig(freePort(t))); got != "" {
		t.Fatalf("StartCore: %q", got)
	}
	defer callStopCore()

	probeHook = func() { panic("forced by the test") }
	began := time.Now()
	failed := callMeasureDelay(srv.URL + "/generate_204")
	outboundFailed := callMeasureOutboundDelay(directConfig(freePort(t)), srv.URL+"/generate_204")
	probeHook = nil
	if failed > 0 || outboundFailed > 0 {
		t.Fatalf("a probe that panicked reported %d and %d", failed, outboundFailed)
	}
	if waited := time.Since(began); waited > 5*time.Second {
		t.Fatalf("the caller waited %v for probes that had panicked", waited)
	}
	if hits.Load() != 0 {
		t.Fatalf("the target was reached by a probe that panicked first")
	}

	// The process and the running core carry on.
	if d := callMeasureDelay(srv.URL + "/generate_204"); d < 1 {
		t.Fatalf("MeasureDelay after the panic: %d", d)
	}
	if hits.Load() != 1 {
		t.Fatalf("target hits: %d", hits.Load())
	}
}

func TestPanicInsideAnExportIsAnErrorText(t *testing.T) {
	startHook = func() { panic("forced by the test") }
	got := callStartCore(directConfig(freePort(t)))
	startHook = nil
	if !strings.Contains(got, "StartCore: internal error: forced by the test") {
		t.Fatalf("StartCore gave %q", got)
	}
	// The lock the panic unwound through is free again.
	if got := callStartCore(directConfig(freePort(t))); got != "" {
		t.Fatalf("StartCore after the panic: %q", got)
	}
	if got := callStopCore(); got != "" {
		t.Fatalf("StopCore: %q", got)
	}
	if got := callGetTraffic(); got != "0,0" {
		t.Fatalf("GetTraffic without a core: %q", got)
	}
}

func TestGoSafeHandsThePanicToTheWaiter(t *testing.T) {
	errs := make(chan error, 1)
	goSafe("worker", func() { var m map[string]int; m["x"] = 1 }, func(err error) { errs <- err })
	select {
	case err := <-errs:
		if !strings.Contains(err.Error(), "worker: internal error") {
			t.Fatalf("error: %v", err)
		}
	case <-time.After(5 * time.Second):
		t.Fatal("the panic was not reported")
	}
}

func TestVersionNamesTheEngine(t *testing.T) {
	if v := callLibVersion(); !strings.HasPrefix(v, "libcore 0.2.0 (Xray-core 26.") {
		t.Fatalf("LibVersion: %q", v)
	}
}

// ---- the dialect adapter

func adapted(t *testing.T, text string) (object, error) {
	t.Helper()
	root, err := parseConfig(text)
	if err != nil {
		t.Fatal(err)
	}
	return root, adaptConfig(root)
}

func compact(t *testing.T, v interface{}) string {
	t.Helper()
	b, err := json.Marshal(v)
	if err != nil {
		t.Fatal(err)
	}
	return string(b)
}

func TestAdapterRefusesOnlyWhatTheEngineLacks(t *testing.T) {
	cases := []struct {
		name, outbound, refusal string
	}{
		{"hysteria v1", `{"protocol":"hysteria","settings":{"address":"h","port":443,"version":1},
		  "streamSettings":{"network":"hysteria","security":"tls","hysteriaSettings":{"auth":"a","version":1}}}`,
			"Hysteria version 1"},
		{"hysteria v1 in the transport only", `{"protocol":"hysteria","settings":{"address":"h","port":443,"version":2},
		  "streamSettings":{"network":"hysteria","hysteriaSettings":{"version":1}}}`, "Hysteria version 1"},
		{"other obfuscation", `{"protocol":"hysteria","settings":{"version":2},
		  "streamSettings":{"network":"hysteria","hysteriaSettings":{"obfs":{"type":"gecko","password":"p"},"version":2}}}`,
			`Hysteria2 obfuscation "gecko"`},
		{"tuic", `{"protocol":"tuic","settings":{}}`, "TUIC outbound"},
		{"unknown protocol", `{"protocol":"snell","settings":{}}`, `"snell" outbound`},
		{"h2", `{"protocol":"vless","streamSettings":{"network":"h2"}}`, "HTTP/2 transport"},
		{"quic", `{"protocol":"vmess","streamSettings":{"network":"quic"}}`, "QUIC transport"},
		{"legacy xtls", `{"protocol":"vless","streamSettings":{"network":"tcp","security":"xtls"}}`, "legacy XTLS"},
		// What the old core refused and this one runs.
		{"reality", `{"protocol":"vless","settings":{"vnext":[{"users":[{"flow":"xtls-rprx-vision"}]}]},
		  "streamSettings":{"network":"tcp","security":"reality","realitySettings":{"publicKey":"k"}}}`, ""},
		{"xhttp", `{"protocol":"vless","streamSettings":{"network":"xhttp"}}`, ""},
		{"grpc", `{"protocol":"vmess","streamSettings":{"network":"grpc"}}`, ""},
		{"httpupgrade", `{"protocol":"vless","streamSettings":{"network":"httpupgrade"}}`, ""},
		{"wireguard", `{"protocol":"wireguard","settings":{"secretKey":"k"}}`, ""},
		{"ss2022", `{"protocol":"shadowsocks","settings":{"servers":[{"method":"2022-blake3-aes-128-gcm"}]}}`, ""},
		{"pins and interface", `{"protocol":"trojan","streamSettings":{"security":"tls",
		  "tlsSettings":{"pinnedPeerCertSha256":"ab"},"sockopt":{"interface":"eth0"}}}`, ""},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			_, err := adapted(t, `{"outbounds":[`+c.outbound+`]}`)
			if c.refusal == "" {
				if err != nil {
					t.Fatalf("refused: %v", err)
				}
				return
			}
			if err == nil || !strings.Contains(err.Error(), "unsupported by this core: "+c.refusal) {
				t.Fatalf("got %v, want a refusal naming %s", err, c.refusal)
			}
		})
	}
}

func TestAdapterMovesHysteria2Options(t *testing.T) {
	root, err := adapted(t, `{"outbounds":[{"protocol":"hysteria","settings":{"version":2},
	  "streamSettings":{"network":"hysteria","security":"tls",
	    "hysteriaSettings":{"auth":"pw","down":"200 mbps","up":"50 mbps",
	      "obfs":{"type":"salamander","password":"mask"},"version":2}}}]}`)
	if err != nil {
		t.Fatal(err)
	}
	stream := asObject(asObject(asList(root["outbounds"])[0])["streamSettings"])
	if got := compact(t, stream["hysteriaSettings"]); got != `{"auth":"pw","version":2}` {
		t.Errorf("hysteriaSettings: %s", got)
	}
	want := `{"quicParams":{"brutalDown":"200 mbps","brutalUp":"50 mbps","congestion":"brutal"},` +
		`"udp":[{"settings":{"password":"mask"},"type":"salamander"}]}`
	if got := compact(t, stream["finalmask"]); got != want {
		t.Errorf("finalmask: %s", got)
	}

	// The link's empty rates and absent obfuscation leave nothing behind.
	root, err = adapted(t, `{"outbounds":[{"protocol":"hysteria","settings":{"version":2},
	  "streamSettings":{"network":"hysteria","hysteriaSettings":{"auth":"pw","down":"","up":"","version":2}}}]}`)
	if err != nil {
		t.Fatal(err)
	}
	stream = asObject(asObject(asList(root["outbounds"])[0])["streamSettings"])
	if _, has := stream["finalmask"]; has {
		t.Errorf("finalmask written for a plain link: %s", compact(t, stream))
	}
}

func TestHostLeavesTheHeaders(t *testing.T) {
	root, err := adapted(t, `{"outbounds":[
	  {"protocol":"vless","streamSettings":{"network":"httpupgrade",
	    "httpupgradeSettings":{"path":"/u","host":"cdn.test","headers":{"Host":"cdn.test","X-Seen":"1"}}}},
	  {"protocol":"vless","streamSettings":{"network":"splithttp",
	    "splithttpSettings":{"path":"/s","host":"","headers":{"host":"only.header"}}}}]}`)
	if err != nil {
		t.Fatal(err)
	}
	outs := asList(root["outbounds"])
	upgrade := asObject(asObject(asObject(outs[0])["streamSettings"])["httpupgradeSettings"])
	if got := compact(t, upgrade); got != `{"headers":{"X-Seen":"1"},"host":"cdn.test","path":"/u"}` {
		t.Errorf("httpupgradeSettings: %s", got)
	}
	split := asObject(asObject(asObject(outs[1])["streamSettings"])["splithttpSettings"])
	if got := compact(t, split); got != `{"headers":{},"host":"only.header","path":"/s"}` {
		t.Errorf("splithttpSettings: %s", got)
	}
}

func TestWireGuardStaysInUserSpace(t *testing.T) {
	root, err := adapted(t, `{"outbounds":[{"protocol":"wireguard","settings":{"secretKey":"k"}},
	  {"protocol":"wireguard","settings":{"secretKey":"k","noKernelTun":false}}]}`)
	if err != nil {
		t.Fatal(err)
	}
	outs := asList(root["outbounds"])
	if v := asObject(asObject(outs[0])["settings"])["noKernelTun"]; v != true {
		t.Errorf("noKernelTun: %v", v)
	}
	if v := asObject(asObject(outs[1])["settings"])["noKernelTun"]; v != false {
		t.Errorf("an explicit choice was overridden: %v", v)
	}
}

func TestBalancerWithoutHealthProbesIsNamed(t *testing.T) {
	balancer := func(extra string) string {
		return `{"routing":{"balancers":[{"tag":"group","selector":["p"]` + extra + `}]}}`
	}
	for _, c := range []struct{ name, config, err string }{
		{"leastPing", balancer(`,"strategy":{"type":"leastPing"}`), `balancer "group" needs an observatory`},
		{"fallback", balancer(`,"fallbackTag":"direct"`), `balancer "group" needs an observatory`},
		{"random alone", balancer(``), ""},
		{"with observatory", `{"observatory":{"subjectSelector":["p"]},` + balancer(`,"strategy":{"type":"leastPing"}`)[1:], ""},
	} {
		_, err := adapted(t, c.config)
		if (err == nil) != (c.err == "") || err != nil && !strings.Contains(err.Error(), c.err) {
			t.Errorf("%s: got %v, want %q", c.name, err, c.err)
		}
	}
}

func TestRefusalReachesStartCore(t *testing.T) {
	config := strings.Replace(directConfig(freePort(t)), `{"tag": "proxy", "protocol": "freedom"}`,
		`{"tag": "proxy", "protocol": "hysteria", "settings": {"address": "127.0.0.1", "port": 1, "version": 1}}`, 1)
	got := callStartCore(config)
	if !strings.Contains(got, "unsupported by this core: Hysteria version 1") {
		t.Fatalf("StartCore: %q", got)
	}
}

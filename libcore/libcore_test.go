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

func freePort(t testing.TB) int {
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
		{"hysteria v3", `{"protocol":"hysteria","settings":{"address":"h","port":443,"version":3},
		  "streamSettings":{"network":"hysteria","security":"tls","hysteriaSettings":{"auth":"a","version":3}}}`,
			"Hysteria version 3"},
		{"hysteria v3 in the transport only", `{"protocol":"hysteria","settings":{"address":"h","port":443,"version":2},
		  "streamSettings":{"network":"hysteria","hysteriaSettings":{"version":3}}}`, "Hysteria version 3"},
		{"other obfuscation", `{"protocol":"hysteria","settings":{"version":2},
		  "streamSettings":{"network":"hysteria","hysteriaSettings":{"obfs":{"type":"gecko","password":"p"},"version":2}}}`,
			`Hysteria2 obfuscation "gecko"`},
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
		{"trojan flow", `{"protocol":"trojan","settings":{"servers":[{"password":"p","flow":"xtls-rprx-direct"}]}}`,
			`Trojan with flow "xtls-rprx-direct"`},
		{"trojan flow, flat form", `{"protocol":"trojan","settings":{"address":"h","password":"p","flow":"xtls-rprx-origin"}}`,
			`Trojan with flow "xtls-rprx-origin"`},
		{"trojan empty flow", `{"protocol":"trojan","settings":{"servers":[{"password":"p","flow":""}]}}`, ""},
		{"insecure tls", `{"protocol":"vless","streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true}}}`,
			"TLS that skips certificate checks"},
		{"insecure tls with a pin", `{"protocol":"vless","streamSettings":{"security":"tls",
		  "tlsSettings":{"allowInsecure":true,"pinnedPeerCertSha256":"ab"}}}`, ""},
		{"unknown mkcp header", `{"protocol":"vmess","streamSettings":{"network":"kcp","kcpSettings":{"header":{"type":"quake"}}}}`,
			`mKCP header "quake"`},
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
		`{"tag": "proxy", "protocol": "hysteria", "settings": {"address": "127.0.0.1", "port": 1, "version": 3}}`, 1)
	got := callStartCore(config)
	if !strings.Contains(got, "unsupported by this core: Hysteria version 3") {
		t.Fatalf("StartCore: %q", got)
	}
}

// The outbound's stream after the adapter ran over one outbound.
func adaptedStream(t *testing.T, outbound string) object {
	t.Helper()
	root, err := adapted(t, `{"outbounds":[`+outbound+`]}`)
	if err != nil {
		t.Fatal(err)
	}
	return asObject(asObject(asList(root["outbounds"])[0])["streamSettings"])
}

func TestAdapterMovesMkcpHeaderAndSeed(t *testing.T) {
	for _, c := range []struct{ name, kcp, masks string }{
		{"wechat and seed", `{"mtu":1350,"header":{"type":"wechat-video"},"seed":"s33d"}`,
			`[{"type":"header-wechat"},{"settings":{"password":"s33d"},"type":"mkcp-aes128gcm"}]`},
		{"srtp alone", `{"header":{"type":"srtp"}}`, `[{"type":"header-srtp"},{"type":"mkcp-original"}]`},
		{"utp", `{"header":{"type":"utp"}}`, `[{"type":"header-utp"},{"type":"mkcp-original"}]`},
		{"dtls", `{"header":{"type":"dtls"}}`, `[{"type":"header-dtls"},{"type":"mkcp-original"}]`},
		{"wireguard", `{"header":{"type":"wireguard"}}`, `[{"type":"header-wireguard"},{"type":"mkcp-original"}]`},
		{"dns with its domain", `{"header":{"type":"dns","domain":"q.test"}}`,
			`[{"settings":{"domain":"q.test"},"type":"header-dns"},{"type":"mkcp-original"}]`},
		{"seed alone", `{"header":{"type":"none"},"seed":"x"}`,
			`[{"settings":{"password":"x"},"type":"mkcp-aes128gcm"}]`},
		{"nothing to move", `{"header":{"type":"none"},"seed":""}`, ``},
	} {
		stream := adaptedStream(t, `{"protocol":"vmess","streamSettings":{"network":"mkcp","kcpSettings":`+c.kcp+`}}`)
		kcp := asObject(stream["kcpSettings"])
		if _, has := kcp["header"]; has {
			t.Errorf("%s: header left in kcpSettings: %s", c.name, compact(t, kcp))
		}
		if _, has := kcp["seed"]; has {
			t.Errorf("%s: seed left in kcpSettings: %s", c.name, compact(t, kcp))
		}
		got := ""
		if mask := asObject(stream["finalmask"]); mask != nil {
			got = compact(t, mask["udp"])
		}
		if got != c.masks {
			t.Errorf("%s: finalmask.udp %s, want %s", c.name, got, c.masks)
		}
	}
}

func TestHysteria2BandwidthIsTuningNeverARefusal(t *testing.T) {
	for _, c := range []struct{ name, up, down, params string }{
		// A bare number is Mbps, as the links mean it (the engine would read
		// bits per second).
		{"bare numbers", "50", "200", `{"brutalDown":"200 mbps","brutalUp":"50 mbps","congestion":"brutal"}`},
		{"with units", "50 mbps", "1 gbps", `{"brutalDown":"1 gbps","brutalUp":"50 mbps","congestion":"brutal"}`},
		{"just enough", "0.5", "", `{"brutalUp":"0.5 mbps","congestion":"brutal"}`},
		// Below the 64 KiB/s Brutal needs: dropped, the default congestion runs.
		{"up too small", "0.4", "100", `{"brutalDown":"100 mbps"}`},
		{"both too small", "10 kbps", "0.1", ``},
		{"unreadable", "fast", "", ``},
	} {
		stream := adaptedStream(t, `{"protocol":"hysteria","settings":{"version":2},"streamSettings":{"network":"hysteria",
		  "hysteriaSettings":{"auth":"a","version":2,"up":"`+c.up+`","down":"`+c.down+`"}}}`)
		got := ""
		if mask := asObject(stream["finalmask"]); mask != nil {
			got = compact(t, mask["quicParams"])
		}
		if got != c.params {
			t.Errorf("%s: quicParams %s, want %s", c.name, got, c.params)
		}
	}
}

func TestVlessEmptyEncryptionRunsAsNone(t *testing.T) {
	root, err := adapted(t, `{"outbounds":[
	  {"protocol":"vless","settings":{"vnext":[{"address":"h","port":1,"users":[{"id":"u","encryption":""}]}]}},
	  {"protocol":"vless","settings":{"address":"h","port":1,"id":"u","encryption":""}},
	  {"protocol":"vless","settings":{"address":"h","port":1,"id":"u"}},
	  {"protocol":"vless","settings":{"vnext":[{"address":"h","port":1,"users":[{"id":"u","encryption":"mlkem768x25519plus.native.0rtt.k"}]}]}}]}`)
	if err != nil {
		t.Fatal(err)
	}
	outs := asList(root["outbounds"])
	user := asObject(asList(asObject(asList(asObject(asObject(outs[0])["settings"])["vnext"])[0])["users"])[0])
	if user["encryption"] != "none" {
		t.Errorf("vnext user: %s", compact(t, user))
	}
	if got := asObject(asObject(outs[1])["settings"])["encryption"]; got != "none" {
		t.Errorf("flat form: %v", got)
	}
	if got := asObject(asObject(outs[2])["settings"])["encryption"]; got != "none" {
		t.Errorf("flat form without the key: %v", got)
	}
	other := asObject(asList(asObject(asList(asObject(asObject(outs[3])["settings"])["vnext"])[0])["users"])[0])
	if other["encryption"] != "mlkem768x25519plus.native.0rtt.k" {
		t.Errorf("a real encryption was changed: %s", compact(t, other))
	}
}

// ---- the corpus: servers as the readers write them and as the engine's own
// documentation writes them, each through StartCore. Each one starts, or is
// refused by name; none may fail with the engine's own message.

const corpusUUID = "b831381d-6324-4d53-ad4f-8cda48b30811"

var corpusServers = []struct{ name, outbound, refusal string }{
	// The readers' forms.
	{"vmess tcp", `{"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","alterId":0,"security":"auto"}]}]},"streamSettings":{"network":"tcp"}}`, ""},
	{"vmess ws tls", `{"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `"}]}]},"streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":"a.test","allowInsecure":false,"fingerprint":"chrome"},"wsSettings":{"path":"/w","headers":{"Host":"a.test"}}}}`, ""},
	{"vless encryption=", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"","flow":""}]}]}}`, ""},
	{"vless reality vision", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"none","flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"tcp","security":"reality","realitySettings":{"publicKey":"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw","shortId":"6ba85179","serverName":"a.test","fingerprint":"chrome"}}}`, ""},
	{"vless xhttp", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"none"}]}]},"streamSettings":{"network":"xhttp","xhttpSettings":{"path":"/x","mode":"auto","host":"a.test"}}}`, ""},
	{"vless grpc", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"none"}]}]},"streamSettings":{"network":"grpc","grpcSettings":{"serviceName":"g","multiMode":true}}}`, ""},
	{"vless httpupgrade", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"none"}]}]},"streamSettings":{"network":"httpupgrade","httpupgradeSettings":{"path":"/u","headers":{"Host":"a.test"}}}}`, ""},
	{"trojan tls pinned, insecure asked", `{"protocol":"trojan","settings":{"servers":[{"address":"127.0.0.1","port":9,"password":"p"}]},"streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true,"pinnedPeerCertSha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}}`, ""},
	{"trojan insecure", `{"protocol":"trojan","settings":{"servers":[{"address":"127.0.0.1","port":9,"password":"p"}]},"streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true}}}`, "TLS that skips certificate checks"},
	{"trojan flow", `{"protocol":"trojan","settings":{"servers":[{"address":"127.0.0.1","port":9,"password":"p","flow":"xtls-rprx-direct"}]}}`, `Trojan with flow "xtls-rprx-direct"`},
	{"shadowsocks aead", `{"protocol":"shadowsocks","settings":{"servers":[{"address":"127.0.0.1","port":9,"method":"chacha20-ietf-poly1305","password":"p"}]}}`, ""},
	{"shadowsocks 2022", `{"protocol":"shadowsocks","settings":{"servers":[{"address":"127.0.0.1","port":9,"method":"2022-blake3-aes-128-gcm","password":"+/+/ABEiM0RVZneImfv/vw=="}]}}`, ""},
	{"socks with user", `{"protocol":"socks","settings":{"servers":[{"address":"127.0.0.1","port":9,"users":[{"user":"u","pass":"p"}]}]}}`, ""},
	{"http", `{"protocol":"http","settings":{"servers":[{"address":"127.0.0.1","port":9}]}}`, ""},
	{"wireguard dual stack", `{"protocol":"wireguard","settings":{"secretKey":"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=","address":["10.0.0.2/32","fd00::2/128"],"peers":[{"publicKey":"xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=","endpoint":"127.0.0.1:9"}],"mtu":1420}}`, ""},
	{"hysteria2 bare rates", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":2},"streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"a.test","alpn":["h3"]},"hysteriaSettings":{"auth":"a","version":2,"up":"20","down":"100"}}}`, ""},
	{"hysteria2 tiny rate", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":2},"streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"a.test","alpn":["h3"]},"hysteriaSettings":{"auth":"a","version":2,"up":"10 kbps","down":"0.1"}}}`, ""},
	{"hysteria2 salamander", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":2},"streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"a.test","alpn":["h3"]},"hysteriaSettings":{"auth":"a","version":2,"obfs":{"type":"salamander","password":"s"}}}}`, ""},
	{"hysteria v1", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":1},"streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"serverName":"a.test","alpn":["hysteria"]},"hysteriaSettings":{"auth":"a","version":1,"up":"20","down":"100","obfs":"xplus","obfsParam":"o"}}}`, ""},
	{"hysteria v1 port range", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":"20000-20010","version":1},"streamSettings":{"network":"hysteria","security":"tls","hysteriaSettings":{"auth":"a","version":1,"protocol":"wechat-video"}}}`, ""},
	{"hysteria v1 insecure", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":1},"streamSettings":{"network":"hysteria","security":"tls","tlsSettings":{"allowInsecure":true},"hysteriaSettings":{"auth":"a","version":1}}}`, "TLS that skips certificate checks"},
	{"hysteria v1 faketcp", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":1},"streamSettings":{"network":"hysteria","security":"tls","hysteriaSettings":{"auth":"a","version":1,"protocol":"faketcp"}}}`, `Hysteria over "faketcp"`},
	{"hysteria v3", `{"protocol":"hysteria","settings":{"address":"127.0.0.1","port":9,"version":3},"streamSettings":{"network":"hysteria","hysteriaSettings":{"auth":"a","version":3}}}`, "Hysteria version 3"},
	{"vmess h2", `{"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `"}]}]},"streamSettings":{"network":"h2"}}`, "HTTP/2 transport"},
	{"vmess quic", `{"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `"}]}]},"streamSettings":{"network":"quic"}}`, "QUIC transport"},
	{"vless xtls", `{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID + `","encryption":"none"}]}]},"streamSettings":{"security":"xtls"}}`, "legacy XTLS"},
	// mKCP with every header the old dialect had, with and without a seed.
	{"mkcp wechat seed", mkcpServer(`"header":{"type":"wechat-video"},"seed":"s"`), ""},
	{"mkcp srtp", mkcpServer(`"header":{"type":"srtp"}`), ""},
	{"mkcp utp", mkcpServer(`"header":{"type":"utp"}`), ""},
	{"mkcp dtls seed", mkcpServer(`"header":{"type":"dtls"},"seed":"s"`), ""},
	{"mkcp wireguard", mkcpServer(`"header":{"type":"wireguard"}`), ""},
	{"mkcp dns", mkcpServer(`"header":{"type":"dns","domain":"q.test"}`), ""},
	{"mkcp none", mkcpServer(`"header":{"type":"none"}`), ""},
	{"mkcp seed only", mkcpServer(`"seed":"s"`), ""},
	// The engine's documented form: the server written directly in settings.
	{"vless flat", `{"protocol":"vless","settings":{"address":"127.0.0.1","port":9,"id":"` + corpusUUID + `","encryption":"none","flow":"xtls-rprx-vision"},"streamSettings":{"network":"raw","security":"reality","realitySettings":{"password":"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw","shortId":"","serverName":"a.test","fingerprint":"chrome"}}}`, ""},
	{"vless flat encryption=", `{"protocol":"vless","settings":{"address":"127.0.0.1","port":9,"id":"` + corpusUUID + `","encryption":""}}`, ""},
	{"vmess flat", `{"protocol":"vmess","settings":{"address":"127.0.0.1","port":9,"id":"` + corpusUUID + `","security":"auto"}}`, ""},
	{"trojan flat", `{"protocol":"trojan","settings":{"address":"127.0.0.1","port":9,"password":"p"}}`, ""},
	{"trojan flat flow", `{"protocol":"trojan","settings":{"address":"127.0.0.1","port":9,"password":"p","flow":"xtls-rprx-origin"}}`, `Trojan with flow "xtls-rprx-origin"`},
	{"shadowsocks flat", `{"protocol":"shadowsocks","settings":{"address":"127.0.0.1","port":9,"method":"aes-128-gcm","password":"p"}}`, ""},
	{"socks flat", `{"protocol":"socks","settings":{"address":"127.0.0.1","port":9,"user":"u","pass":"p"}}`, ""},
	{"http flat", `{"protocol":"http","settings":{"address":"127.0.0.1","port":9}}`, ""},
	{"tuic", `{"protocol":"tuic","settings":{"address":"127.0.0.1","port":9,"uuid":"` + corpusUUID + `","password":"p","congestion_control":"bbr","udp_relay_mode":"native"},"streamSettings":{"security":"tls","tlsSettings":{"serverName":"a.test","alpn":["h3"]}}}`, ""},
	{"tuic insecure", `{"protocol":"tuic","settings":{"address":"127.0.0.1","port":9,"uuid":"` + corpusUUID + `","password":"p"},"streamSettings":{"security":"tls","tlsSettings":{"allowInsecure":true}}}`, "TLS that skips certificate checks"},
	{"tuic other relay", `{"protocol":"tuic","settings":{"address":"127.0.0.1","port":9,"uuid":"` + corpusUUID + `","udp_relay_mode":"tcp"}}`, "TUIC UDP relay mode"},
}

func mkcpServer(kcp string) string {
	return `{"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":9,"users":[{"id":"` + corpusUUID +
		`"}]}]},"streamSettings":{"network":"kcp","kcpSettings":{"mtu":1350,"tti":20,` + kcp + `}}}`
}

func TestCorpusStartsOrIsRefusedByName(t *testing.T) {
	started, refused := 0, 0
	defer callStopCore()
	for _, c := range corpusServers {
		config := strings.Replace(directConfig(freePort(t)), `{"tag": "proxy", "protocol": "freedom"}`,
			strings.Replace(c.outbound, `{`, `{"tag":"proxy",`, 1), 1)
		got := callStartCore(config)
		switch {
		case c.refusal == "" && got == "":
			started++
		case c.refusal != "" && strings.HasPrefix(got, "unsupported by this core: ") && strings.Contains(got, c.refusal):
			refused++
		default:
			t.Errorf("%s: StartCore gave %q, want %q", c.name, got, c.refusal)
		}
	}
	t.Logf("corpus: %d servers, %d started, %d refused by name", len(corpusServers), started, refused)
}

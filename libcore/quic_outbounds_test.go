//go:build libcoretest

package main

import (
	"bufio"
	"bytes"
	"context"
	"crypto/sha256"
	"encoding/hex"
	"fmt"
	"io"
	"math/rand"
	"net"
	"os"
	"os/exec"
	"path/filepath"
	"runtime"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/xtls/xray-core/app/observatory"
	xnet "github.com/xtls/xray-core/common/net"
	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/features/extension"
)

var (
	quicPeerOnce sync.Once
	quicPeerPath string
	quicPeerErr  error
)

// buildQUICPeer builds tools/quic-peer (a sing-quic server) once per run.
func buildQUICPeer(t testing.TB) string {
	t.Helper()
	quicPeerOnce.Do(func() {
		dir, err := os.MkdirTemp("", "quic-peer")
		if err != nil {
			quicPeerErr = err
			return
		}
		quicPeerPath = filepath.Join(dir, "quic-peer")
		// The go command running these tests, not whichever one PATH names.
		goCmd := filepath.Join(runtime.GOROOT(), "bin", "go")
		if _, err := os.Stat(goCmd); err != nil {
			goCmd = "go"
		}
		cmd := exec.Command(goCmd, "build", "-o", quicPeerPath, ".")
		cmd.Dir = filepath.Join("..", "tools", "quic-peer")
		cmd.Env = append(os.Environ(), "GOWORK=off", "GOFLAGS=-mod=readonly", "CGO_ENABLED=0")
		if out, err := cmd.CombinedOutput(); err != nil {
			quicPeerErr = fmt.Errorf("building tools/quic-peer: %v\n%s", err, out)
		}
	})
	if quicPeerErr != nil {
		t.Fatal(quicPeerErr)
	}
	return quicPeerPath
}

type quicPeer struct {
	pin   string
	addrs []string
	log   *lockedBuffer
}

type lockedBuffer struct {
	mu sync.Mutex
	b  bytes.Buffer
}

func (l *lockedBuffer) Write(p []byte) (int, error) {
	l.mu.Lock()
	defer l.mu.Unlock()
	return l.b.Write(p)
}

func (l *lockedBuffer) String() string {
	l.mu.Lock()
	defer l.mu.Unlock()
	return l.b.String()
}

// startQUICPeer runs the test server on loopback until the test ends.
func startQUICPeer(t *testing.T, args ...string) quicPeer {
	t.Helper()
	cmd := exec.Command(buildQUICPeer(t), args...)
	stdout, err := cmd.StdoutPipe()
	if err != nil {
		t.Fatal(err)
	}
	log := &lockedBuffer{}
	cmd.Stderr = log
	if err := cmd.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { cmd.Process.Kill(); cmd.Wait() })
	line, err := bufio.NewReader(stdout).ReadString('\n')
	fields := strings.Fields(line)
	if err != nil || len(fields) != 3 || fields[0] != "ready" {
		t.Fatalf("quic-peer did not start: %q %v\n%s", line, err, log.String())
	}
	return quicPeer{pin: fields[1], addrs: strings.Split(fields[2], ","), log: log}
}

// hysteria1Outbound is the outbound the client writes for a hysteria://
// link; hy and tls are merged over its hysteriaSettings and tlsSettings.
func hysteria1Outbound(host string, port interface{}, hy, tls string) string {
	portJSON := fmt.Sprint(port)
	if s, ok := port.(string); ok {
		portJSON = fmt.Sprintf("%q", s)
	}
	return fmt.Sprintf(`{"tag": "proxy", "protocol": "hysteria",
	  "settings": {"address": %q, "port": %s, "version": 1},
	  "streamSettings": {"network": "hysteria", "security": "tls",
	    "hysteriaSettings": {"auth": "secret", "up": "", "down": "", "version": 1 %s},
	    "sockopt": {"domainStrategy": "UseIP"},
	    "tlsSettings": {"serverName": "peer.test", "fingerprint": "chrome", "show": false %s}}}`,
		host, portJSON, hy, tls)
}

func quicClient(t *testing.T, outbound string) *core.Instance {
	t.Helper()
	config, err := buildConfig(`{"log": {"loglevel": "none"}, "outbounds": [`+outbound+`]}`, false)
	if err != nil {
		t.Fatal(err)
	}
	instance, err := core.New(config)
	if err != nil {
		t.Fatal(err)
	}
	if err := instance.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { instance.Close() })
	return instance
}

// digestServer answers each connection by its first byte: 'd' sends n
// pseudo-random bytes of the seed that follows (8 hex digits each); 'u'
// reads the n bytes announced (8 hex digits) and answers their SHA-256.
func digestServer(t *testing.T) xnet.Destination {
	t.Helper()
	l, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { l.Close() })
	go func() {
		for {
			c, err := l.Accept()
			if err != nil {
				return
			}
			go func() {
				defer c.Close()
				var head [17]byte
				if _, err := io.ReadFull(c, head[:1]); err != nil {
					return
				}
				switch head[0] {
				case 'd':
					if _, err := io.ReadFull(c, head[1:]); err != nil {
						return
					}
					var seed, n int64
					fmt.Sscanf(string(head[1:]), "%8x%8x", &seed, &n)
					io.Copy(c, io.LimitReader(rand.New(rand.NewSource(seed)), n))
				case 'u':
					if _, err := io.ReadFull(c, head[1:9]); err != nil {
						return
					}
					var n int64
					fmt.Sscanf(string(head[1:9]), "%8x", &n)
					h := sha256.New()
					io.CopyN(h, c, n)
					c.Write([]byte(hex.EncodeToString(h.Sum(nil))))
				}
			}()
		}
	}()
	return xnet.DestinationFromAddr(l.Addr())
}

func expectedDigest(seed, n int64) string {
	h := sha256.New()
	io.Copy(h, io.LimitReader(rand.New(rand.NewSource(seed)), n))
	return hex.EncodeToString(h.Sum(nil))
}

func downloadThrough(t *testing.T, instance *core.Instance, dest xnet.Destination, n int64) {
	t.Helper()
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	c, err := core.Dial(ctx, instance, dest)
	if err != nil {
		t.Fatal(err)
	}
	defer c.Close()
	seed := rand.Int63n(1 << 31)
	fmt.Fprintf(c, "d%08x%08x", seed, n)
	h := sha256.New()
	got, err := io.Copy(h, c)
	if err != nil || got != n || hex.EncodeToString(h.Sum(nil)) != expectedDigest(seed, n) {
		t.Fatalf("download: %d of %d bytes (%v), digest matches: %v", got, n, err,
			hex.EncodeToString(h.Sum(nil)) == expectedDigest(seed, n))
	}
}

func uploadThrough(t *testing.T, instance *core.Instance, dest xnet.Destination, n int64) {
	t.Helper()
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	c, err := core.Dial(ctx, instance, dest)
	if err != nil {
		t.Fatal(err)
	}
	defer c.Close()
	seed := rand.Int63n(1 << 31)
	go func() {
		fmt.Fprintf(c, "u%08x", n)
		io.Copy(c, io.LimitReader(rand.New(rand.NewSource(seed)), n))
	}()
	answer := make([]byte, 64)
	_, err = io.ReadFull(c, answer)
	if want := expectedDigest(seed, n); string(answer) != want {
		t.Fatalf("upload of %d bytes: server saw digest %q (%v), want %q", n, answer, err, want)
	}
}

// quicUDPEcho answers every datagram with its own bytes.
func quicUDPEcho(t *testing.T) xnet.Destination {
	t.Helper()
	c, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1)})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { c.Close() })
	go func() {
		b := make([]byte, 65536)
		for {
			n, from, err := c.ReadFromUDP(b)
			if err != nil {
				return
			}
			c.WriteToUDP(b[:n], from)
		}
	}()
	return xnet.DestinationFromAddr(c.LocalAddr())
}

// echoDatagrams sends one datagram of each size through instance and
// checks each comes back whole.
func echoDatagrams(t *testing.T, instance *core.Instance, echo xnet.Destination, sizes ...int) {
	t.Helper()
	ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
	defer cancel()
	pc, err := core.DialUDP(ctx, instance)
	if err != nil {
		t.Fatal(err)
	}
	defer pc.Close()
	to := &net.UDPAddr{IP: echo.Address.IP(), Port: int(echo.Port)}
	b := make([]byte, 65536)
	for _, size := range sizes {
		payload := make([]byte, size)
		rand.Read(payload)
		var got []byte
		// A datagram may be lost; a few tries tell loss from mangling.
		for try := 0; try < 5 && got == nil; try++ {
			if _, err := pc.WriteTo(payload, to); err != nil {
				t.Fatal(err)
			}
			pc.SetReadDeadline(time.Now().Add(2 * time.Second))
			n, _, err := pc.ReadFrom(b)
			if err == nil {
				got = b[:n]
			}
		}
		if !bytes.Equal(got, payload) {
			t.Fatalf("datagram of %d bytes came back as %d bytes (equal: %v)", size, len(got), bytes.Equal(got, payload))
		}
	}
}

func TestHysteria1CarriesTCPAndUDP(t *testing.T) {
	tcp := digestServer(t)
	echo := quicUDPEcho(t)
	cases := []struct {
		name      string
		peer      []string
		hy        string
		transfer  int64
		datagrams []int
	}{
		{"plain, brutal at the link's rate", nil, `, "up": "200", "down": "200"`, 16 << 20, []int{1, 1100, 1200, 1250, 1300, 1400, 3000, 8000}},
		{"no rates: bbr", nil, ``, 16 << 20, []int{3000}},
		{"xplus", []string{"-obfs", "hide me"}, `, "up": "200 mbps", "down": "200", "obfs": "xplus", "obfsParam": "hide me"`,
			16 << 20, []int{3000}},
		{"xplus, no obfs name", []string{"-obfs", "hide me"}, `, "obfsParam": "hide me"`, 1 << 20, []int{3000}},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			peer := startQUICPeer(t, append([]string{"-up", "400", "-down", "400"}, c.peer...)...)
			host, port, _ := net.SplitHostPort(peer.addrs[0])
			instance := quicClient(t, hysteria1Outbound(host, port, c.hy, fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, peer.pin)))
			downloadThrough(t, instance, tcp, c.transfer)
			uploadThrough(t, instance, tcp, c.transfer)
			echoDatagrams(t, instance, echo, c.datagrams...)
		})
	}
}

// The client moves to another port of the range every few seconds; the
// connection and its streams live on.
func TestHysteria1HopsPorts(t *testing.T) {
	tcp := digestServer(t)
	base := freePort(t)
	peer := startQUICPeer(t, "-listen", fmt.Sprintf("127.0.0.1:%d-%d", base+100, base+103))
	host, _, _ := net.SplitHostPort(peer.addrs[0])
	ports := fmt.Sprintf("%d-%d", base+100, base+103)
	instance := quicClient(t, hysteria1Outbound(host, ports, `, "hopInterval": 5`,
		fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, peer.pin)))
	deadline := time.Now().Add(25 * time.Second)
	for time.Now().Before(deadline) && strings.Count(peer.log.String(), "packets on") < 2 {
		downloadThrough(t, instance, tcp, 256<<10)
		time.Sleep(500 * time.Millisecond)
	}
	if n := strings.Count(peer.log.String(), "packets on"); n < 2 {
		t.Fatalf("the client never hopped: %q", peer.log.String())
	}
	downloadThrough(t, instance, tcp, 1<<20)
}

// Each way a server can fail ends the delay probe within its deadline with
// an error that names the cause; the same probe through the right settings
// succeeds first.
func TestHysteria1FailuresEndTheProbeNamed(t *testing.T) {
	site, hits := target(t)
	peer := startQUICPeer(t)
	host, port, _ := net.SplitHostPort(peer.addrs[0])
	pin := fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, peer.pin)
	probe := func(outbound string) (int64, error) {
		return probeOutbound(`{"log": {"loglevel": "none"}, "outbounds": [`+outbound+`]}`, site.URL)
	}
	if units, err := probe(hysteria1Outbound(host, port, "", pin)); err != nil || units <= 0 || hits.Load() != 1 {
		t.Fatalf("positive control: %d, %v, %d hits", units, err, hits.Load())
	}

	closed := freePort(t) // a TCP port just freed; nothing listens on its UDP twin
	otherPeer := startQUICPeer(t)
	h3Peer := startQUICPeer(t, "-alpn", "h3")
	_, h3Port, _ := net.SplitHostPort(h3Peer.addrs[0])
	cases := []struct{ name, outbound, want string }{
		{"wrong password", hysteria1Outbound(host, port, `, "auth": "wrong"`, pin), "refused the password"},
		{"pin mismatch", hysteria1Outbound(host, port, "", fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, otherPeer.pin)),
			"no QUIC handshake"},
		{"no pin, name unknown to the system", hysteria1Outbound(host, port, "", ""), "no QUIC handshake"},
		{"closed port", hysteria1Outbound(host, closed, "", pin), "no QUIC handshake"},
		{"another ALPN", hysteria1Outbound(host, h3Port, "", fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, h3Peer.pin)),
			"no QUIC handshake"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			begin := time.Now()
			units, err := probe(c.outbound)
			if err == nil || !strings.Contains(err.Error(), c.want) {
				t.Fatalf("probe gave %d, %v; want an error with %q", units, err, c.want)
			}
			if elapsed := time.Since(begin); elapsed > probeTimeout {
				t.Fatalf("the probe took %v", elapsed)
			}
			t.Logf("%v", err)
		})
	}
	if hits.Load() != 1 {
		t.Fatalf("a failed probe reached the site: %d hits", hits.Load())
	}
}

// Two Hysteria servers in a balanced group watched by the observatory: the
// group carries traffic, and goes on carrying it once one server has died.
func TestHysteria1BalancedGroupSurvivesAServerDying(t *testing.T) {
	site, _ := target(t)
	tcp := digestServer(t)
	var outbounds []string
	var peers []*exec.Cmd
	for _, tag := range []string{"hy-a", "hy-b"} {
		cmd := exec.Command(buildQUICPeer(t))
		stdout, err := cmd.StdoutPipe()
		if err != nil {
			t.Fatal(err)
		}
		if err := cmd.Start(); err != nil {
			t.Fatal(err)
		}
		t.Cleanup(func() { cmd.Process.Kill(); cmd.Wait() })
		line, _ := bufio.NewReader(stdout).ReadString('\n')
		fields := strings.Fields(line)
		if len(fields) != 3 {
			t.Fatalf("quic-peer: %q", line)
		}
		host, port, _ := net.SplitHostPort(fields[2])
		out := hysteria1Outbound(host, port, "", fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, fields[1]))
		outbounds = append(outbounds, strings.Replace(out, `"tag": "proxy"`, fmt.Sprintf(`"tag": %q`, tag), 1))
		peers = append(peers, cmd)
	}
	config, err := buildConfig(fmt.Sprintf(`{"log": {"loglevel": "none"},
	  "outbounds": [%s],
	  "observatory": {"subjectSelector": ["hy-"], "probeUrl": %q, "probeInterval": "1s", "enableConcurrency": true},
	  "routing": {"balancers": [{"tag": "group", "selector": ["hy-"], "strategy": {"type": "leastPing"}}],
	    "rules": [{"type": "field", "network": "tcp,udp", "balancerTag": "group"}]}}`,
		strings.Join(outbounds, ","), site.URL), false)
	if err != nil {
		t.Fatal(err)
	}
	instance, err := core.New(config)
	if err != nil {
		t.Fatal(err)
	}
	if err := instance.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { instance.Close() })
	// The group uses the server with the lower delay once both were probed:
	// that is the one to kill.
	var chosen int = -1
	for wait := time.Now().Add(10 * time.Second); chosen < 0 && time.Now().Before(wait); time.Sleep(200 * time.Millisecond) {
		chosen = fasterServer(t, instance)
	}
	if chosen < 0 {
		t.Fatal("the observatory never saw both servers alive")
	}
	downloadThrough(t, instance, tcp, 1<<20)

	peers[chosen].Process.Kill()
	peers[chosen].Wait()
	// Within a few probe rounds the group leaves the dead server out.
	deadline := time.Now().Add(20 * time.Second)
	ok := 0
	for time.Now().Before(deadline) && ok < 5 {
		ctx, cancel := context.WithTimeout(context.Background(), 3*time.Second)
		c, err := core.Dial(ctx, instance, tcp)
		if err == nil {
			fmt.Fprintf(c, "d%08x%08x", 1, 1000)
			got, _ := io.Copy(io.Discard, c)
			c.Close()
			if got == 1000 {
				ok++
			} else {
				ok = 0
			}
		}
		cancel()
		time.Sleep(200 * time.Millisecond)
	}
	if ok < 5 {
		t.Fatal("the group did not settle on the live server")
	}
	downloadThrough(t, instance, tcp, 1<<20)
}

// fasterServer is the index (hy-a: 0, hy-b: 1) of the server with the lower
// delay while the observatory has both alive; -1 before that.
func fasterServer(t *testing.T, instance *core.Instance) int {
	t.Helper()
	obs := instance.GetFeature(extension.ObservatoryType()).(extension.Observatory)
	msg, err := obs.GetObservation(context.Background())
	if err != nil {
		return -1
	}
	delays := map[string]int64{}
	for _, s := range msg.(*observatory.ObservationResult).Status {
		if s.Alive {
			delays[s.OutboundTag] = s.Delay
		}
	}
	a, okA := delays["hy-a"]
	b, okB := delays["hy-b"]
	switch {
	case !okA || !okB:
		return -1
	case a <= b:
		return 0
	default:
		return 1
	}
}

// Download and upload through Hysteria (version 1) and TUIC, ours and
// sing-quic's own client side by side against the same test server
// (Hysteria's rates stated as 1 Gbps):
//
//	go test -tags libcoretest -run '^$' -bench QUICThroughput -benchtime 1x .
func BenchmarkQUICThroughput(b *testing.B) {
	for _, proto := range []string{"hysteria", "tuic"} {
		b.Run(proto, func(b *testing.B) { quicThroughput(b, proto) })
	}
}

func quicThroughput(b *testing.B, proto string) {
	const size = 64 << 20
	tcp := digestServerB(b)
	peerCmd := exec.Command(buildQUICPeer(b), "-proto", proto, "-up", "1000", "-down", "1000")
	stdout, _ := peerCmd.StdoutPipe()
	if err := peerCmd.Start(); err != nil {
		b.Fatal(err)
	}
	defer func() { peerCmd.Process.Kill(); peerCmd.Wait() }()
	line, _ := bufio.NewReader(stdout).ReadString('\n')
	fields := strings.Fields(line)
	if len(fields) != 3 {
		b.Fatalf("quic-peer: %q", line)
	}
	host, port, _ := net.SplitHostPort(fields[2])
	pin := fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, fields[1])
	outbound := hysteria1Outbound(host, port, `, "up": "1000", "down": "1000"`, pin)
	if proto == "tuic" {
		outbound = tuicOutbound(host, port, `, "congestion_control": "bbr"`, pin)
	}
	config, err := buildConfig(`{"log": {"loglevel": "none"}, "outbounds": [`+outbound+`]}`, false)
	if err != nil {
		b.Fatal(err)
	}
	instance, err := core.New(config)
	if err != nil {
		b.Fatal(err)
	}
	if err := instance.Start(); err != nil {
		b.Fatal(err)
	}
	defer instance.Close()
	mbps := func(seconds float64) float64 { return size / seconds / 1e6 }
	for i := 0; i < b.N; i++ {
		begin := time.Now()
		transferB(b, instance, tcp, 'd', size)
		b.ReportMetric(mbps(time.Since(begin).Seconds()), "ours-down-MB/s")
		begin = time.Now()
		transferB(b, instance, tcp, 'u', size)
		b.ReportMetric(mbps(time.Since(begin).Seconds()), "ours-up-MB/s")

		out, err := exec.Command(buildQUICPeer(b), "-proto", proto, "-client", fields[2], "-pin", fields[1],
			"-up", "1000", "-target", tcp.NetAddr(), "-bytes", fmt.Sprint(size)).Output()
		if err != nil {
			b.Fatalf("sing-quic client: %v %s", err, out)
		}
		var down, up float64
		fmt.Sscanf(string(out), "download %f\nupload %f", &down, &up)
		b.ReportMetric(mbps(down), "singquic-down-MB/s")
		b.ReportMetric(mbps(up), "singquic-up-MB/s")
	}
}

func digestServerB(b *testing.B) xnet.Destination {
	l, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		b.Fatal(err)
	}
	b.Cleanup(func() { l.Close() })
	go func() {
		for {
			c, err := l.Accept()
			if err != nil {
				return
			}
			go func() {
				defer c.Close()
				head := make([]byte, 17)
				if _, err := io.ReadFull(c, head[:9]); err != nil {
					return
				}
				var n int64
				switch head[0] {
				case 'd':
					io.ReadFull(c, head[9:])
					fmt.Sscanf(string(head[9:]), "%8x", &n)
					io.Copy(c, io.LimitReader(rand.New(rand.NewSource(7)), n))
				case 'u':
					fmt.Sscanf(string(head[1:9]), "%8x", &n)
					h := sha256.New()
					io.CopyN(h, c, n)
					c.Write([]byte(hex.EncodeToString(h.Sum(nil))))
				}
			}()
		}
	}()
	return xnet.DestinationFromAddr(l.Addr())
}

func transferB(b *testing.B, instance *core.Instance, dest xnet.Destination, kind byte, n int64) {
	ctx, cancel := context.WithTimeout(context.Background(), 120*time.Second)
	defer cancel()
	c, err := core.Dial(ctx, instance, dest)
	if err != nil {
		b.Fatal(err)
	}
	defer c.Close()
	if kind == 'd' {
		fmt.Fprintf(c, "d%08x%08x", 7, n)
		if got, _ := io.Copy(io.Discard, c); got != n {
			b.Fatalf("download: %d of %d", got, n)
		}
		return
	}
	go func() {
		fmt.Fprintf(c, "u%08x", n)
		io.Copy(c, io.LimitReader(rand.New(rand.NewSource(7)), n))
	}()
	answer := make([]byte, 64)
	if _, err := io.ReadFull(c, answer); err != nil {
		b.Fatalf("upload: %v", err)
	}
}

const tuicTestUUID = "b831381d-6324-4d53-ad4f-8cda48b30811"

// tuicOutbound is a TUIC outbound as a JSON server text writes it.
func tuicOutbound(host, port, settings, tls string) string {
	return fmt.Sprintf(`{"tag": "proxy", "protocol": "tuic",
	  "settings": {"address": %q, "port": %s, "uuid": %q, "password": "secret"%s},
	  "streamSettings": {"security": "tls",
	    "tlsSettings": {"serverName": "peer.test", "alpn": ["h3"] %s}}}`, host, port, tuicTestUUID, settings, tls)
}

func TestTUICCarriesTCPAndUDP(t *testing.T) {
	tcp := digestServer(t)
	echo := quicUDPEcho(t)
	cases := []struct{ name, congestion, settings string }{
		{"native relay, bbr", "bbr", `, "congestion_control": "bbr", "udp_relay_mode": "native"`},
		{"quic relay, cubic", "cubic", `, "congestionControl": "cubic", "udpRelayMode": "quic"`},
		{"defaults against new_reno", "new_reno", ``},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			peer := startQUICPeer(t, "-proto", "tuic", "-congestion", c.congestion)
			host, port, _ := net.SplitHostPort(peer.addrs[0])
			instance := quicClient(t, tuicOutbound(host, port, c.settings, fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, peer.pin)))
			downloadThrough(t, instance, tcp, 16<<20)
			uploadThrough(t, instance, tcp, 16<<20)
			echoDatagrams(t, instance, echo, 1, 1200, 1300, 1400, 3000, 8000)
		})
	}
}

func TestTUICFailuresEndTheProbe(t *testing.T) {
	site, hits := target(t)
	peer := startQUICPeer(t, "-proto", "tuic")
	other := startQUICPeer(t, "-proto", "tuic")
	host, port, _ := net.SplitHostPort(peer.addrs[0])
	pin := fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, peer.pin)
	probe := func(outbound string) (int64, error) {
		return probeOutbound(`{"log": {"loglevel": "none"}, "outbounds": [`+outbound+`]}`, site.URL)
	}
	if units, err := probe(tuicOutbound(host, port, "", pin)); err != nil || units <= 0 || hits.Load() != 1 {
		t.Fatalf("positive control: %d, %v, %d hits", units, err, hits.Load())
	}
	cases := []struct{ name, outbound, want string }{
		{"wrong password", tuicOutbound(host, port, `, "password": "wrong"`, pin), "TUIC: the server closed the connection"},
		{"unknown user", strings.Replace(tuicOutbound(host, port, "", pin), tuicTestUUID, "00000000-0000-4000-8000-000000000000", 1),
			"TUIC: the server closed the connection"},
		{"pin mismatch", tuicOutbound(host, port, "", fmt.Sprintf(`, "pinnedPeerCertSha256": %q`, other.pin)), "no QUIC handshake"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			begin := time.Now()
			units, err := probe(c.outbound)
			if err == nil || !strings.Contains(err.Error(), c.want) {
				t.Fatalf("probe gave %d, %v; want an error with %q", units, err, c.want)
			}
			if elapsed := time.Since(begin); elapsed > probeTimeout {
				t.Fatalf("the probe took %v", elapsed)
			}
			t.Logf("%v", err)
		})
	}
	if hits.Load() != 1 {
		t.Fatalf("a failed probe reached the site: %d hits", hits.Load())
	}
}

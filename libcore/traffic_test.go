//go:build libcoretest

package main

import (
	"bufio"
	"crypto/ecdh"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"encoding/base64"
	"encoding/binary"
	"fmt"
	"io"
	"math/big"
	"net"
	"net/http"
	"strconv"
	"strings"
	"sync/atomic"
	"syscall"
	"testing"
	"time"

	"github.com/xtls/xray-core/app/stats"
	core "github.com/xtls/xray-core/core"
	featstats "github.com/xtls/xray-core/features/stats"
	jsonconf "github.com/xtls/xray-core/infra/conf/serial"
)

// slowSource serves total bytes to each connection at about rate bytes a
// second, then closes it.
func slowSource(t testing.TB, total, rate int) int {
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
				const chunk = 32 << 10
				block := make([]byte, chunk)
				begin := time.Now()
				for sent := 0; sent < total; {
					n := min(chunk, total-sent)
					if _, err := c.Write(block[:n]); err != nil {
						return
					}
					sent += n
					if rate > 0 {
						due := begin.Add(time.Duration(float64(sent) / float64(rate) * float64(time.Second)))
						time.Sleep(time.Until(due))
					}
				}
			}()
		}
	}()
	return l.Addr().(*net.TCPAddr).Port
}

// socksConnect opens a connection to 127.0.0.1:targetPort through the SOCKS5
// inbound on socksPort.
func socksConnect(t testing.TB, socksPort, targetPort int) net.Conn {
	t.Helper()
	c, err := net.Dial("tcp", "127.0.0.1:"+strconv.Itoa(socksPort))
	if err != nil {
		t.Fatal(err)
	}
	req := []byte{5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, 0, 0}
	binary.BigEndian.PutUint16(req[len(req)-2:], uint16(targetPort))
	if _, err := c.Write(req); err != nil {
		t.Fatal(err)
	}
	reply := make([]byte, 2+10)
	if _, err := io.ReadFull(c, reply); err != nil || reply[1] != 0 || reply[3] != 0 {
		t.Fatalf("SOCKS5 connect: % x, %v", reply, err)
	}
	return c
}

// downloadFigure is the download total GetTraffic reports, as the client
// reads it.
func downloadFigure(t testing.TB) int64 {
	text := callGetTraffic()
	down, _, _ := strings.Cut(text, ",")
	n, err := strconv.ParseInt(down, 10, 64)
	if err != nil {
		t.Fatalf("GetTraffic: %q", text)
	}
	return n
}

// The figure a slow download shows while it runs: the engine splices a
// direct TCP connection to its SOCKS client on Linux, and a splice is only
// counted when it ends.
func TestDirectDownloadIsCountedWhileItRuns(t *testing.T) {
	const total, rate = 24 << 20, 8 << 20
	source := slowSource(t, total, rate)
	socksPort := freePort(t)
	if got := callStartCore(directConfig(socksPort)); got != "" {
		t.Fatalf("StartCore: %q", got)
	}
	defer callStopCore()

	c := socksConnect(t, socksPort, source)
	defer c.Close()
	var received atomic.Int64
	done := make(chan error, 1)
	go func() {
		buf := make([]byte, 64<<10)
		for {
			n, err := c.Read(buf)
			received.Add(int64(n))
			if err != nil {
				done <- err
				return
			}
		}
	}()

	// Figures taken while the reader still had a quarter of the body to come.
	var running []int64
	tick := time.NewTicker(250 * time.Millisecond)
	defer tick.Stop()
	for finished := false; !finished; {
		select {
		case <-done:
			finished = true
		case <-tick.C:
			figure := downloadFigure(t)
			if received.Load() < total*3/4 {
				running = append(running, figure)
			}
		}
	}
	if got := received.Load(); got != total {
		t.Fatalf("received %d of %d bytes", got, total)
	}
	if len(running) < 4 {
		t.Fatalf("only %d figures taken during the transfer", len(running))
	}
	for i := 1; i < len(running); i++ {
		if running[i] <= running[i-1] {
			t.Errorf("the figure stood still during the transfer: %v", running)
			break
		}
	}
	if last := running[len(running)-1]; last < total/4 {
		t.Errorf("%d bytes shown while the download ran (figures %v), want at least %d", last, running, total/4)
	}
	if after := downloadFigure(t); after < total {
		t.Errorf("%d bytes shown after the download, want %d", after, total)
	}
}

// ---- the cost of counting: downloads through VLESS + REALITY + Vision, the
// client's inbound spliced as the engine would have it or counted as
// StartCore runs it. Everything runs in this process; cpu-s/GiB is the
// process's CPU time (server, site and client together) per GiB carried.
//
//	go test -tags libcoretest -run '^$' -bench VisionDownload -benchtime 4x

const benchUUID = "5c3c6b9e-0a51-4d8e-9a3e-2f6f1e2d7a40"

// tlsSite serves each request, on TLS 1.3 only, with size bytes as fast as
// the reader takes them.
func tlsSite(b *testing.B, size int64) int {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		b.Fatal(err)
	}
	tmpl := &x509.Certificate{
		SerialNumber: big.NewInt(1), DNSNames: []string{"site.test"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(time.Hour),
	}
	der, err := x509.CreateCertificate(rand.Reader, tmpl, tmpl, &key.PublicKey, key)
	if err != nil {
		b.Fatal(err)
	}
	l, err := tls.Listen("tcp", "127.0.0.1:0", &tls.Config{
		MinVersion:   tls.VersionTLS13,
		Certificates: []tls.Certificate{{Certificate: [][]byte{der}, PrivateKey: key}},
	})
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
				r := bufio.NewReader(c)
				for {
					line, err := r.ReadString('\n')
					if err != nil {
						return
					}
					if line == "\r\n" {
						break
					}
				}
				fmt.Fprintf(c, "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n", size)
				io.CopyN(c, zeroes{}, size)
			}()
		}
	}()
	return l.Addr().(*net.TCPAddr).Port
}

type zeroes struct{}

func (zeroes) Read(p []byte) (int, error) { clear(p); return len(p), nil }

func realityServer(b *testing.B, sitePort int) (port int, publicKey string) {
	priv, err := ecdh.X25519().GenerateKey(rand.Reader)
	if err != nil {
		b.Fatal(err)
	}
	port = freePort(b)
	text := fmt.Sprintf(`{
	  "log": {"loglevel": "none"},
	  "inbounds": [{"listen": "127.0.0.1", "port": %d, "protocol": "vless",
	    "settings": {"clients": [{"id": %q, "flow": "xtls-rprx-vision"}], "decryption": "none"},
	    "streamSettings": {"network": "tcp", "security": "reality",
	      "realitySettings": {"target": "127.0.0.1:%d", "serverNames": ["site.test"],
	        "privateKey": %q, "shortIds": ["6ba85179e30d4fc2"]}}}],
	  "outbounds": [{"protocol": "freedom"}]
	}`, port, benchUUID, sitePort, base64.RawURLEncoding.EncodeToString(priv.Bytes()))
	decoded, err := jsonconf.DecodeJSONConfig(strings.NewReader(text))
	if err != nil {
		b.Fatal(err)
	}
	config, err := buildDecoded(decoded, true)
	if err != nil {
		b.Fatal(err)
	}
	server, err := core.New(config)
	if err != nil {
		b.Fatal(err)
	}
	if err := server.Start(); err != nil {
		b.Fatal(err)
	}
	b.Cleanup(func() { server.Close() })
	return port, base64.RawURLEncoding.EncodeToString(priv.PublicKey().Bytes())
}

func visionClient(b *testing.B, socksPort, serverPort int, publicKey string, counted bool) *core.Instance {
	text := fmt.Sprintf(`{
	  "log": {"loglevel": "none"},
	  "stats": {},
	  "policy": {"system": {"statsInboundUplink": true, "statsInboundDownlink": true}},
	  "inbounds": [{"tag": "in", "listen": "127.0.0.1", "port": %d, "protocol": "socks",
	                "settings": {"auth": "noauth"}}],
	  "outbounds": [{"tag": "proxy", "protocol": "vless",
	    "settings": {"vnext": [{"address": "127.0.0.1", "port": %d,
	      "users": [{"id": %q, "flow": "xtls-rprx-vision", "encryption": "none"}]}]},
	    "streamSettings": {"network": "tcp", "security": "reality",
	      "realitySettings": {"serverName": "site.test", "fingerprint": "chrome",
	        "publicKey": %q, "shortId": "6ba85179e30d4fc2"}}}]
	}`, socksPort, serverPort, benchUUID, publicKey)
	config, err := buildConfig(text, false)
	if err != nil {
		b.Fatal(err)
	}
	if counted {
		if err := countLocalInbounds(config); err != nil {
			b.Fatal(err)
		}
	}
	client, err := core.New(config)
	if err != nil {
		b.Fatal(err)
	}
	if err := client.Start(); err != nil {
		b.Fatal(err)
	}
	b.Cleanup(func() { client.Close() })
	return client
}

// download fetches the site's body through the SOCKS inbound on socksPort.
func download(b *testing.B, socksPort, sitePort int) int64 {
	c := tls.Client(socksConnect(b, socksPort, sitePort), &tls.Config{
		ServerName: "site.test", InsecureSkipVerify: true, MinVersion: tls.VersionTLS13,
	})
	defer c.Close()
	if _, err := io.WriteString(c, "GET / HTTP/1.1\r\nHost: site.test\r\n\r\n"); err != nil {
		b.Fatal(err)
	}
	resp, err := http.ReadResponse(bufio.NewReaderSize(c, 64<<10), nil)
	if err != nil {
		b.Fatal(err)
	}
	defer resp.Body.Close()
	n, err := io.Copy(io.Discard, resp.Body)
	if err != nil {
		b.Fatal(err)
	}
	return n
}

func cpuTime() time.Duration {
	var ru syscall.Rusage
	syscall.Getrusage(syscall.RUSAGE_SELF, &ru)
	return time.Duration(ru.Utime.Nano() + ru.Stime.Nano())
}

func BenchmarkVisionDownload(b *testing.B) {
	const size = 256 << 20
	for _, variant := range []struct {
		name    string
		counted bool
	}{{"spliced", false}, {"counted", true}} {
		b.Run(variant.name, func(b *testing.B) {
			site := tlsSite(b, size)
			serverPort, publicKey := realityServer(b, site)
			socksPort := freePort(b)
			client := visionClient(b, socksPort, serverPort, publicKey, variant.counted)
			manager := client.GetFeature(featstats.ManagerType()).(*stats.Manager)
			counter := manager.GetCounter("inbound>>>in>>>traffic>>>downlink")
			// The REALITY server holds its first client while it checks its
			// target.
			download(b, socksPort, site)
			b.SetBytes(size)
			cpu := cpuTime()
			b.ResetTimer()
			for i := 0; i < b.N; i++ {
				if n := download(b, socksPort, site); n != size {
					b.Fatalf("%d of %d bytes", n, size)
				}
			}
			b.StopTimer()
			b.ReportMetric((cpuTime()-cpu).Seconds()/float64(b.N)/(float64(size)/(1<<30)), "cpu-s/GiB")
			b.ReportMetric(float64(counter.Value())/float64(size*int64(b.N+1)), "counted/carried")
		})
	}
}

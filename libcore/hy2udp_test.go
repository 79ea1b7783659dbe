//go:build libcoretest

package main

import (
	"bufio"
	"bytes"
	"encoding/binary"
	"encoding/json"
	"fmt"
	"io"
	"net"
	"os"
	"os/exec"
	"path/filepath"
	"slices"
	"strconv"
	"sync"
	"testing"
	"time"

	"github.com/apernet/quic-go"
	"github.com/xtls/xray-core/common/buf"
	"github.com/xtls/xray-core/proxy/hysteria"
)

// The Hysteria2 peers live in a module of their own (tools/hy2-peer); the
// test builds it once from its committed go.sum.
var (
	hy2PeerOnce sync.Once
	hy2PeerPath string
	hy2PeerErr  error
)

func buildHy2Peer(t *testing.T) string {
	t.Helper()
	hy2PeerOnce.Do(func() {
		dir, err := os.MkdirTemp("", "hy2-peer")
		if err != nil {
			hy2PeerErr = err
			return
		}
		hy2PeerPath = filepath.Join(dir, "hy2-peer")
		cmd := exec.Command("go", "build", "-o", hy2PeerPath, ".")
		cmd.Dir = filepath.Join("..", "tools", "hy2-peer")
		cmd.Env = append(os.Environ(), "GOWORK=off", "GOFLAGS=-mod=readonly", "CGO_ENABLED=0")
		if out, err := cmd.CombinedOutput(); err != nil {
			hy2PeerErr = fmt.Errorf("building tools/hy2-peer: %v\n%s", err, out)
		}
	})
	if hy2PeerErr != nil {
		t.Fatal(hy2PeerErr)
	}
	return hy2PeerPath
}

type hy2Peer struct {
	Port int    `json:"port"`
	Pin  string `json:"pin"`
}

// startHy2Peer runs a Hysteria2 server of the given implementation on
// loopback until the test ends.
func startHy2Peer(t *testing.T, impl, password string) hy2Peer {
	t.Helper()
	cmd := exec.Command(buildHy2Peer(t), "-impl", impl, "-password", password)
	stdin, err := cmd.StdinPipe()
	if err != nil {
		t.Fatal(err)
	}
	stdout, err := cmd.StdoutPipe()
	if err != nil {
		t.Fatal(err)
	}
	var stderr bytes.Buffer
	cmd.Stderr = &stderr
	if err := cmd.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() {
		stdin.Close()
		done := make(chan struct{})
		go func() { cmd.Wait(); close(done) }()
		select {
		case <-done:
		case <-time.After(5 * time.Second):
			cmd.Process.Kill()
			<-done
		}
		if t.Failed() && stderr.Len() > 0 {
			t.Logf("%s peer said:\n%s", impl, stderr.String())
		}
	})
	line, err := bufio.NewReader(stdout).ReadBytes('\n')
	if err != nil {
		t.Fatalf("%s peer did not start: %v\n%s", impl, err, stderr.String())
	}
	var p hy2Peer
	if err := json.Unmarshal(line, &p); err != nil || p.Port == 0 || p.Pin == "" {
		t.Fatalf("%s peer: %q: %v", impl, line, err)
	}
	return p
}

// udpEcho answers every datagram with its own bytes, until the test ends;
// each datagram it received also goes to arrived, when there is room.
func udpEcho(t *testing.T, arrived chan<- []byte) *net.UDPAddr {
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
			select {
			case arrived <- bytes.Clone(b[:n]):
			default:
			}
			c.WriteToUDP(b[:n], from)
		}
	}()
	return c.LocalAddr().(*net.UDPAddr)
}

// hy2Config is what the client builds for a hysteria2:// link to the peer
// (the certificate pinned), behind a SOCKS5 inbound with UDP.
func hy2Config(socksPort int, peer hy2Peer, password string) string {
	return fmt.Sprintf(`{
	  "log": {"loglevel": "none"},
	  "inbounds": [{"tag": "in", "listen": "127.0.0.1", "port": %d, "protocol": "socks",
	                "settings": {"auth": "noauth", "udp": true, "ip": "127.0.0.1"}}],
	  "outbounds": [{"tag": "proxy", "protocol": "hysteria",
	    "settings": {"address": "127.0.0.1", "port": %d, "version": 2},
	    "streamSettings": {"network": "hysteria", "security": "tls",
	      "hysteriaSettings": {"auth": %q, "up": "", "down": "", "version": 2},
	      "tlsSettings": {"serverName": "hy2.test", "alpn": ["h3"], "fingerprint": "chrome",
	                      "pinnedPeerCertSha256": %q}}}]
	}`, socksPort, peer.Port, password, peer.Pin)
}

// datagram is the payload of size n the tests send: it changes from byte to
// byte and over a long period, so a piece in the wrong place shows.
func datagram(n int) []byte {
	b := make([]byte, n)
	for i := range b {
		b[i] = byte(i*7 + i/251)
	}
	return b
}

// socksUDPEcho sends one datagram to target through a new SOCKS5 UDP
// association on socksPort and gives what came back (nil when nothing did
// within the wait).
func socksUDPEcho(t *testing.T, socksPort int, target *net.UDPAddr, payload []byte, wait time.Duration) []byte {
	t.Helper()
	ctrl, err := net.Dial("tcp", "127.0.0.1:"+strconv.Itoa(socksPort))
	if err != nil {
		t.Fatal(err)
	}
	defer ctrl.Close()
	ctrl.SetDeadline(time.Now().Add(10 * time.Second))
	if _, err := ctrl.Write([]byte{5, 1, 0, 5, 3, 0, 1, 0, 0, 0, 0, 0, 0}); err != nil {
		t.Fatal(err)
	}
	reply := make([]byte, 2+10)
	if _, err := io.ReadFull(ctrl, reply); err != nil || reply[1] != 0 || reply[3] != 0 || reply[5] != 1 {
		t.Fatalf("SOCKS5 UDP associate: % x, %v", reply, err)
	}
	relay := &net.UDPAddr{IP: net.IP(reply[6:10]), Port: int(binary.BigEndian.Uint16(reply[10:12]))}
	u, err := net.DialUDP("udp", nil, relay)
	if err != nil {
		t.Fatal(err)
	}
	defer u.Close()
	head := []byte{0, 0, 0, 1}
	head = append(head, target.IP.To4()...)
	head = binary.BigEndian.AppendUint16(head, uint16(target.Port))
	if _, err := u.Write(append(head, payload...)); err != nil {
		t.Fatal(err)
	}
	u.SetReadDeadline(time.Now().Add(wait))
	b := make([]byte, 65536)
	n, err := u.Read(b)
	if err != nil {
		return nil
	}
	if n < len(head) || !bytes.Equal(b[:len(head)], head) {
		t.Fatalf("SOCKS5 UDP answer with header % x", b[:min(n, len(head))])
	}
	return b[len(head):n]
}

// Datagrams come back as they went through each Hysteria2 server, one UDP
// association each: those that fit one QUIC datagram and those the protocol
// cuts into fragments. The protocol's own server (which allows DATAGRAM
// frames of 1,200 bytes) and sing-box's (which allows larger ones, so a
// client that trusts the path's discovered size sends frames that get lost).
func TestHysteria2CarriesDatagramsIntact(t *testing.T) {
	if !hy2UDPMended {
		t.Error("the Hysteria2 outbound runs without our UDP path: the engine's registry was not found")
	}
	const password = "udp-test"
	sizes := []int{1, 1000, 1150, 1200, 1300, 1400, 3000}
	arrived := make(chan []byte, 1)
	echo := udpEcho(t, arrived)
	for _, impl := range []string{"official", "sing-box"} {
		t.Run(impl, func(t *testing.T) {
			peer := startHy2Peer(t, impl, password)
			socksPort := freePort(t)
			if got := callStartCore(hy2Config(socksPort, peer, password)); got != "" {
				t.Fatalf("StartCore: %q", got)
			}
			defer callStopCore()
			for _, size := range sizes {
				t.Run(strconv.Itoa(size), func(t *testing.T) {
					want := datagram(size)
					got := socksUDPEcho(t, socksPort, echo, want, 5*time.Second)
					select {
					case there := <-arrived:
						if !bytes.Equal(there, want) {
							t.Errorf("on the way out: %d bytes sent, %d reached the target, first difference at %d",
								size, len(there), firstDiff(there, want))
						}
					default:
						t.Errorf("on the way out: %d bytes sent, nothing reached the target", size)
					}
					switch {
					case got == nil:
						t.Errorf("%d bytes sent, nothing came back", size)
					case !bytes.Equal(got, want):
						t.Errorf("%d bytes sent, %d came back, first difference at %d", size, len(got), firstDiff(got, want))
					}
				})
			}
		})
	}
}

func firstDiff(a, b []byte) int {
	for i := range min(len(a), len(b)) {
		if a[i] != b[i] {
			return i
		}
	}
	return min(len(a), len(b))
}

// datagramConn hands out the datagrams it holds, one a read, as the
// engine's UDP session does.
type datagramConn struct {
	net.Conn
	queue [][]byte
}

func (c *datagramConn) Read(p []byte) (int, error) {
	if len(c.queue) == 0 {
		return 0, io.EOF
	}
	n := copy(p, c.queue[0])
	c.queue = c.queue[1:]
	return n, nil
}

// Fragments cut for a given datagram size are joined again into the same
// message by the reader, in whichever order they arrive; a size that holds
// no data next to the header gives no fragments instead of a division by
// zero or an endless cut.
func TestHysteria2FragmentsRejoin(t *testing.T) {
	const addr = "127.0.0.1:5353"
	for _, c := range []struct {
		name     string
		size     int
		maxSize  int
		frags    int
		reversed bool
	}{
		{"fits", 1000, 1197, 1, false},
		{"two", 1300, 1197, 2, false},
		{"two, last first", 1300, 1197, 2, true},
		{"three, last first", 3000, 1197, 3, true},
		{"one byte of data each", 40, 8 + 1 + len(addr) + 1, 40, true},
		{"no room next to the header", 40, 8 + 1 + len(addr), 0, false},
		{"more than 255 pieces", 300, 8 + 1 + len(addr) + 1, 0, false},
	} {
		t.Run(c.name, func(t *testing.T) {
			msg := &hysteria.UDPMessage{PacketID: 7, FragCount: 1, Addr: addr, Data: datagram(c.size)}
			frags := fragments(msg, c.maxSize)
			if len(frags) != c.frags {
				t.Fatalf("%d fragments, want %d", len(frags), c.frags)
			}
			if c.frags == 0 {
				return
			}
			conn := &datagramConn{}
			for _, f := range frags {
				if f.Size() > c.maxSize {
					t.Fatalf("fragment %d is %d bytes, over %d", f.FragID, f.Size(), c.maxSize)
				}
				wire := make([]byte, hysteria.MaxUDPSize)
				conn.queue = append(conn.queue, wire[:f.Serialize(wire)])
			}
			if c.reversed {
				slices.Reverse(conn.queue)
			}
			r := &hy2UDPReader{conn: conn, buf: make([]byte, hysteria.MaxUDPSize)}
			mb, err := r.ReadMultiBuffer()
			if err != nil {
				t.Fatal(err)
			}
			defer buf.ReleaseMulti(mb)
			if got := mb[0].Bytes(); !bytes.Equal(got, msg.Data) {
				t.Errorf("%d bytes joined, first difference at %d", len(got), firstDiff(got, msg.Data))
			}
			if got := mb[0].UDP.NetAddr(); got != addr {
				t.Errorf("from %s, want %s", got, addr)
			}
		})
	}
}

// recordingConn takes datagrams as the engine's UDP session does, refusing
// those over limit (when set) the way its QUIC connection does.
type recordingConn struct {
	net.Conn
	limit int
	sent  [][]byte
}

func (c *recordingConn) Write(p []byte) (int, error) {
	if c.limit > 0 && len(p) > c.limit {
		return 0, &quic.DatagramTooLargeError{MaxDatagramPayloadSize: int64(c.limit)}
	}
	c.sent = append(c.sent, bytes.Clone(p))
	return len(p), nil
}

// A request goes out in DATAGRAM frames of at most the protocol's 1,200
// bytes even where the connection would take larger ones, in smaller ones
// where the connection says the path is narrower, and joins again whole.
func TestHysteria2RequestsKeepToTheProtocolsFrames(t *testing.T) {
	target := &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1), Port: 5353}
	for _, c := range []struct {
		size, limit, want int
	}{
		{1000, 0, 1000 + 23}, // 23: the header for 127.0.0.1:5353
		{1174, 0, 1197},      // whole, just
		{1175, 0, 1197},      // cut in two
		{3000, 0, 1197},
		{3000, 900, 900},
	} {
		t.Run(fmt.Sprintf("%d bytes, connection limit %d", c.size, c.limit), func(t *testing.T) {
			conn := &recordingConn{limit: c.limit}
			w := &hy2UDPWriter{conn: conn, buf: make([]byte, hysteria.MaxUDPSize), addr: target.String()}
			b := buf.New()
			b.Write(datagram(c.size))
			if err := w.WriteMultiBuffer(buf.MultiBuffer{b}); err != nil {
				t.Fatal(err)
			}
			largest := 0
			for _, d := range conn.sent {
				largest = max(largest, len(d))
			}
			if largest != c.want {
				t.Errorf("largest datagram %d bytes, want %d (%d sent)", largest, c.want, len(conn.sent))
			}
			r := &hy2UDPReader{conn: &datagramConn{queue: conn.sent}, buf: make([]byte, hysteria.MaxUDPSize)}
			mb, err := r.ReadMultiBuffer()
			if err != nil {
				t.Fatal(err)
			}
			defer buf.ReleaseMulti(mb)
			if !bytes.Equal(mb[0].Bytes(), datagram(c.size)) {
				t.Errorf("%d bytes joined, want the %d sent", mb[0].Len(), c.size)
			}
		})
	}
}

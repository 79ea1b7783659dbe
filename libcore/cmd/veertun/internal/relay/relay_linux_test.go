//go:build linux

package relay

import (
	"bytes"
	"context"
	"io"
	"net"
	"net/netip"
	"strings"
	"testing"
	"time"

	"golang.org/x/sys/unix"
	"gvisor.dev/gvisor/pkg/buffer"
)

// fakeSocks accepts one connection, records the want bytes the client sent
// first, answers with reply and hangs up.
func fakeSocks(t *testing.T, reply []byte, want int) (netip.AddrPort, <-chan []byte) {
	t.Helper()
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { ln.Close() })
	got := make(chan []byte, 1)
	go func() {
		c, err := ln.Accept()
		if err != nil {
			got <- nil
			return
		}
		defer c.Close()
		b := make([]byte, want)
		n, _ := io.ReadFull(c, b)
		got <- b[:n]
		c.Write(reply)
	}()
	return netip.MustParseAddrPort(ln.Addr().String()), got
}

func TestSocksConnect(t *testing.T) {
	v4 := netip.MustParseAddrPort("203.0.113.10:8080")
	v6 := netip.MustParseAddrPort("[2001:db8::10]:443")
	ok4 := []byte{5, 0, 5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39}
	cases := []struct {
		name    string
		dst     netip.AddrPort
		reply   []byte
		wantReq []byte
		wantErr string
	}{
		{"IPv4, bound address IPv4", v4, ok4,
			[]byte{5, 1, 0, 5, 1, 0, 1, 203, 0, 113, 10, 0x1f, 0x90}, ""},
		{"IPv6, bound address IPv6", v6,
			append([]byte{5, 0, 5, 0, 0, 4}, make([]byte, 18)...),
			append(append([]byte{5, 1, 0, 5, 1, 0, 4}, v6.Addr().AsSlice()...), 0x01, 0xbb), ""},
		{"bound address a name", v4, []byte{5, 0, 5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80}, nil, ""},
		{"IPv4-mapped destination sent as IPv4", netip.MustParseAddrPort("[::ffff:10.1.2.3]:53"), ok4,
			[]byte{5, 1, 0, 5, 1, 0, 1, 10, 1, 2, 3, 0, 53}, ""},
		{"authentication demanded", v4, []byte{5, 0xff}, nil, "wants method 255"},
		{"CONNECT refused", v4, []byte{5, 0, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0}, nil, "refused (5)"},
		{"reply cut short", v4, []byte{5, 0, 5, 0, 0, 1, 127}, nil, "EOF"},
		{"not SOCKS5", v4, []byte{4, 0}, nil, "wants method"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			want := len(socksRequest(c.dst))
			proxy, got := fakeSocks(t, c.reply, want)
			conn, err := Connect(context.Background(), proxy, c.dst)
			if c.wantErr != "" {
				if err == nil || !strings.Contains(err.Error(), c.wantErr) {
					t.Fatalf("error %v, want one with %q", err, c.wantErr)
				}
				return
			}
			if err != nil {
				t.Fatal(err)
			}
			conn.Close()
			req := <-got
			if c.wantReq != nil && !bytes.Equal(req, c.wantReq) {
				t.Fatalf("request % x, want % x", req, c.wantReq)
			}
		})
	}
}

func TestSocksConnectWithNothingListening(t *testing.T) {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	addr := netip.MustParseAddrPort(ln.Addr().String())
	ln.Close()
	if _, err := Connect(context.Background(), addr, addr); err == nil {
		t.Fatal("connected to a closed port")
	}
}

// The stack fills its buffers from a socket through socketPayload with the
// same call it uses for any writer's data; it must take exactly what is
// queued, stop there (not wait for more) and see the end of the stream.
func TestSocketPayloadTakesWhatIsQueued(t *testing.T) {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer ln.Close()
	sender, err := net.Dial("tcp", ln.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	c, err := ln.Accept()
	if err != nil {
		t.Fatal(err)
	}
	receiver := c.(*net.TCPConn)
	defer receiver.Close()
	raw, err := receiver.SyscallConn()
	if err != nil {
		t.Fatal(err)
	}

	sent := bytes.Repeat([]byte("0123456789abcdef"), 20000) // 320 kB
	go func() {
		sender.Write(sent)
		sender.Close()
	}()

	var got []byte
	src := &socketPayload{}
	raw.Control(func(fd uintptr) { src.fd = int(fd) })
	deadline := time.Now().Add(10 * time.Second)
	for time.Now().Before(deadline) {
		avail, eof, err := waitReadable(raw)
		if err != nil {
			t.Fatal(err)
		}
		if eof {
			break
		}
		if avail <= 0 {
			t.Fatalf("readable with %d bytes queued", avail)
		}
		src.left = avail
		var b buffer.Buffer
		done := make(chan int64, 1)
		go func() {
			n, _ := b.WriteFromReaderAndLimitedReader(src, int64(src.Len()), nil)
			done <- n
		}()
		select {
		case n := <-done:
			if n != int64(avail) || src.left != 0 || src.err != nil {
				t.Fatalf("took %d of %d queued bytes (left %d, error %v)", n, avail, src.left, src.err)
			}
		case <-time.After(5 * time.Second):
			t.Fatal("the copy waited for more than was queued")
		}
		got = append(got, b.Flatten()...)
		b.Release()
	}
	if !bytes.Equal(got, sent) {
		t.Fatalf("got %d bytes, sent %d (or they differ)", len(got), len(sent))
	}
}

// The stack hands its buffers to socketSink while holding the endpoint: on a
// full socket it must take what fits, report exactly that much with EAGAIN,
// and the copy must then wait until the socket has room and go on with the
// rest, nothing lost or repeated.
func TestSocketSinkWaitsForRoom(t *testing.T) {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer ln.Close()
	c, err := net.Dial("tcp", ln.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	sender := c.(*net.TCPConn)
	defer sender.Close()
	receiver, err := ln.Accept()
	if err != nil {
		t.Fatal(err)
	}
	defer receiver.Close()
	sender.SetWriteBuffer(16 << 10)
	raw, err := sender.SyscallConn()
	if err != nil {
		t.Fatal(err)
	}

	sent := make([]byte, 4<<20)
	for i := range sent {
		sent[i] = byte(i*13 + i>>16)
	}
	got := make(chan []byte, 1)
	go func() {
		// A slow reader at first, so that the socket fills.
		time.Sleep(200 * time.Millisecond)
		b, _ := io.ReadAll(receiver)
		got <- b
	}()
	sink := &socketSink{}
	raw.Control(func(fd uintptr) { sink.fd = int(fd) })
	full := 0
	for rest := sent; len(rest) > 0; {
		// The stack's views are at most 64 kB.
		n, err := sink.Write(rest[:min(len(rest), 64<<10)])
		rest = rest[n:]
		if err == nil {
			continue
		}
		if err != unix.EAGAIN || sink.err != unix.EAGAIN {
			t.Fatalf("write: %v", err)
		}
		full++
		sink.err = nil
		if err := waitWritable(raw); err != nil {
			t.Fatal(err)
		}
	}
	sender.CloseWrite()
	select {
	case b := <-got:
		if !bytes.Equal(b, sent) {
			t.Fatalf("received %d bytes of %d, or they differ", len(b), len(sent))
		}
	case <-time.After(20 * time.Second):
		t.Fatal("the receiver never got the end")
	}
	if full == 0 {
		t.Fatal("the socket never filled: the waiting was not exercised")
	}
}

func TestActivity(t *testing.T) {
	t.Run("expires once idle", func(t *testing.T) {
		fired := make(chan struct{})
		a := newActivity(time.Hour, func() { close(fired) })
		defer a.stop()
		a.shorten(50 * time.Millisecond)
		select {
		case <-fired:
		case <-time.After(5 * time.Second):
			t.Fatal("an idle relay was not closed")
		}
	})
	t.Run("kept alive while moving", func(t *testing.T) {
		fired := make(chan struct{}, 1)
		a := newActivity(300*time.Millisecond, func() { fired <- struct{}{} })
		defer a.stop()
		for i := 0; i < 20; i++ {
			time.Sleep(30 * time.Millisecond)
			a.touch()
		}
		select {
		case <-fired:
			t.Fatal("closed while data was moving")
		default:
		}
	})
}

//go:build linux

package engine

import (
	"context"
	"net"
	"net/netip"
	"testing"
	"time"

	xnet "github.com/xtls/xray-core/common/net"
)

// The relay's datagrams arrive; a datagram from anyone else sent to the
// same socket (another local process here; a LAN host could not even reach
// it) is dropped by the kernel.
func TestRelayDialerTakesOnlyTheRelay(t *testing.T) {
	for _, loop := range []string{"127.0.0.1", "::1"} {
		relay, err := net.ListenUDP("udp", net.UDPAddrFromAddrPort(netip.AddrPortFrom(netip.MustParseAddr(loop), 0)))
		if err != nil {
			t.Skipf("%s: %v", loop, err)
		}
		defer relay.Close()
		rp := relay.LocalAddr().(*net.UDPAddr).AddrPort()
		conn, err := (&relayDialer{}).Dial(context.Background(), nil,
			xnet.UDPDestination(xnet.IPAddress(rp.Addr().AsSlice()), xnet.Port(rp.Port())), nil)
		if err != nil {
			t.Fatalf("%s: dial: %v", loop, err)
		}
		defer conn.Close()
		local := conn.LocalAddr().(*net.UDPAddr).AddrPort()
		if !local.Addr().IsLoopback() {
			t.Errorf("%s: bound to %v, not loopback", loop, local)
		}
		// The socket's own datagram reaches the relay, which answers it.
		if _, err := conn.Write([]byte("q")); err != nil {
			t.Fatal(err)
		}
		buf := make([]byte, 64)
		relay.SetReadDeadline(time.Now().Add(2 * time.Second))
		_, from, err := relay.ReadFromUDPAddrPort(buf)
		if err != nil {
			t.Fatalf("%s: the relay got nothing: %v", loop, err)
		}
		forger, err := net.ListenUDP("udp", net.UDPAddrFromAddrPort(netip.AddrPortFrom(netip.MustParseAddr(loop), 0)))
		if err != nil {
			t.Fatal(err)
		}
		defer forger.Close()
		forger.WriteToUDPAddrPort([]byte("forged"), local)
		relay.WriteToUDPAddrPort([]byte("answer"), from)
		conn.SetReadDeadline(time.Now().Add(2 * time.Second))
		n, err := conn.Read(buf)
		if err != nil || string(buf[:n]) != "answer" {
			t.Fatalf("%s: first datagram %q (%v), want the relay's answer", loop, buf[:n], err)
		}
		conn.SetReadDeadline(time.Now().Add(300 * time.Millisecond))
		if n, err := conn.Read(buf); err == nil {
			t.Fatalf("%s: a datagram from another socket arrived: %q", loop, buf[:n])
		}
	}
}

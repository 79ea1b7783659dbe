//go:build linux

package engine

import (
	"bytes"
	"testing"

	xnet "github.com/xtls/xray-core/common/net"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/checksum"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/link/channel"
)

// An answer the proxy relays for a UDP flow leaves the stack as a datagram
// the kernel takes: right addresses and ports, valid checksums, for both
// families.
func TestUDPAnswersLeaveAsValidDatagrams(t *testing.T) {
	link := channel.New(4, 1500, "")
	s, err := newStack(link)
	if err != nil {
		t.Fatal(err)
	}
	defer s.Close()
	e := &Engine{stack: s}
	udp := func(ip string, port int) xnet.Destination {
		return xnet.UDPDestination(xnet.ParseAddress(ip), xnet.Port(port))
	}
	payload := bytes.Repeat([]byte("answer"), 100)
	for _, c := range []struct{ name, from, to string }{
		{"IPv4", "8.8.8.8", "198.18.0.1"},
		{"IPv6", "2001:4860:4860::8888", "fc00::1"},
	} {
		t.Run(c.name, func(t *testing.T) {
			if err := e.writeUDP(payload, udp(c.from, 53), udp(c.to, 40000)); err != nil {
				t.Fatal(err)
			}
			pkt := link.Read()
			if pkt == nil {
				t.Fatal("nothing left the stack")
			}
			data := pkt.ToView().AsSlice()
			pkt.DecRef()
			var src, dst tcpip.Address
			var u header.UDP
			if c.name == "IPv4" {
				ip := header.IPv4(data)
				if !ip.IsValid(len(data)) || !ip.IsChecksumValid() || ip.TransportProtocol() != header.UDPProtocolNumber {
					t.Fatalf("not a valid IPv4 UDP packet: % x", data[:20])
				}
				src, dst, u = ip.SourceAddress(), ip.DestinationAddress(), header.UDP(ip.Payload())
			} else {
				ip := header.IPv6(data)
				if !ip.IsValid(len(data)) || ip.TransportProtocol() != header.UDPProtocolNumber {
					t.Fatalf("not a valid IPv6 UDP packet: % x", data[:40])
				}
				src, dst, u = ip.SourceAddress(), ip.DestinationAddress(), header.UDP(ip.Payload())
			}
			if src.String() != c.from || dst.String() != c.to || u.SourcePort() != 53 || u.DestinationPort() != 40000 {
				t.Errorf("from %v:%d to %v:%d", src, u.SourcePort(), dst, u.DestinationPort())
			}
			if !bytes.Equal(u.Payload(), payload) || int(u.Length()) != header.UDPMinimumSize+len(payload) {
				t.Errorf("payload of %d bytes, length field %d", len(u.Payload()), u.Length())
			}
			if !u.IsChecksumValid(src, dst, checksum.Checksum(u.Payload(), 0)) {
				t.Error("UDP checksum wrong")
			}
		})
	}
	// What cannot be one datagram is refused, not sent truncated.
	for name, err := range map[string]error{
		"families differ": e.writeUDP(payload, udp("8.8.8.8", 53), udp("fc00::1", 40000)),
		"too large":       e.writeUDP(make([]byte, 0xffff), udp("8.8.8.8", 53), udp("198.18.0.1", 40000)),
	} {
		if err == nil {
			t.Errorf("%s: sent", name)
		}
	}
	if pkt := link.Read(); pkt != nil {
		pkt.DecRef()
		t.Error("a refused datagram left the stack")
	}
}

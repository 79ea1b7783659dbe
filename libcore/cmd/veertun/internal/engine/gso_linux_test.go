//go:build linux

package engine

import (
	"bytes"
	"testing"

	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/checksum"
	"gvisor.dev/gvisor/pkg/tcpip/header"
)

var (
	src4 = tcpip.AddrFrom4([4]byte{198, 18, 0, 1})
	dst4 = tcpip.AddrFrom4([4]byte{203, 0, 113, 10})
	src6 = tcpip.AddrFrom16([16]byte{0xfc, 15: 1})
	dst6 = tcpip.AddrFrom16([16]byte{0x20, 0x01, 0x0d, 0xb8, 15: 0x10})
)

// ipPacket builds an IPv4 or IPv6 packet around an L4 header and payload,
// as the kernel hands over an unsegmented one: lengths of the whole, the
// L4 checksum left partial (only the pseudo-header's sum).
func ipPacket(v6 bool, l4 tcpip.TransportProtocolNumber, l4hdr, payload []byte) []byte {
	ipLen := header.IPv4MinimumSize
	if v6 {
		ipLen = header.IPv6MinimumSize
	}
	pkt := make([]byte, ipLen+len(l4hdr)+len(payload))
	copy(pkt[ipLen:], l4hdr)
	copy(pkt[ipLen+len(l4hdr):], payload)
	if v6 {
		header.IPv6(pkt).Encode(&header.IPv6Fields{PayloadLength: uint16(len(pkt) - ipLen),
			TransportProtocol: l4, HopLimit: 64, SrcAddr: src6, DstAddr: dst6})
	} else {
		ip := header.IPv4(pkt)
		ip.Encode(&header.IPv4Fields{TotalLength: uint16(len(pkt)), ID: 0x1234, TTL: 64,
			Protocol: uint8(l4), SrcAddr: src4, DstAddr: dst4})
		ip.SetChecksum(^ip.CalculateChecksum())
	}
	return pkt
}

func udpGSO(v6 bool, payload []byte) []byte {
	u := make([]byte, header.UDPMinimumSize)
	header.UDP(u).Encode(&header.UDPFields{SrcPort: 40000, DstPort: 9999, Length: uint16(len(u) + len(payload))})
	return ipPacket(v6, header.UDPProtocolNumber, u, payload)
}

func tcpSegment(v6 bool, payload []byte) []byte {
	t := make([]byte, header.TCPMinimumSize)
	header.TCP(t).Encode(&header.TCPFields{SrcPort: 40000, DstPort: 8080, SeqNum: 1, AckNum: 1,
		DataOffset: header.TCPMinimumSize, Flags: header.TCPFlagAck | header.TCPFlagPsh, WindowSize: 512})
	return ipPacket(v6, header.TCPProtocolNumber, t, payload)
}

// What the kernel hands over with the offloads on goes up the stack as
// packets the stack can take: TCP whole, UDP cut into its datagrams with
// lengths and checksums of their own, anything inconsistent dropped.
func TestInboundFromTheDevice(t *testing.T) {
	payload := make([]byte, 3000)
	for i := range payload {
		payload[i] = byte(i * 7)
	}
	tcp4, tcp6 := tcpSegment(false, payload), tcpSegment(true, payload)
	udp4, udp6 := udpGSO(false, payload), udpGSO(true, payload)
	cut := func(b []byte, n int) []byte { return b[:len(b)-n] }
	v4hdr := func(b []byte) []byte {
		c := bytes.Clone(b)
		header.IPv4(c).SetTotalLength(uint16(len(c) + 100))
		return c
	}
	tso4 := vnetHeader{flags: vnetNeedsCsum, gsoType: vnetGSOTCPv4, gsoSize: 1448}
	tso6 := vnetHeader{flags: vnetNeedsCsum, gsoType: vnetGSOTCPv6, gsoSize: 1428}
	uso := vnetHeader{flags: vnetNeedsCsum, gsoType: vnetGSOUDPL4, gsoSize: 1200}
	cases := []struct {
		name string
		vh   vnetHeader
		pkt  []byte
		// The sizes of the UDP payloads that go up, or of the whole packet
		// for TCP; none when it is dropped.
		udp   []int
		whole bool
	}{
		{"plain IPv4 packet", vnetHeader{}, tcp4, nil, true},
		{"TCPv4 of several MSS goes up whole", tso4, tcp4, nil, true},
		{"TCPv6 of several MSS goes up whole", tso6, tcp6, nil, true},
		{"TCPv4 with ECN's CWR", vnetHeader{gsoType: vnetGSOTCPv4 | vnetGSOECN, gsoSize: 1448}, tcp4, nil, true},
		{"UDPv4 cut into datagrams", uso, udp4, []int{1200, 1200, 600}, false},
		{"UDPv6 cut into datagrams", uso, udp6, []int{1200, 1200, 600}, false},
		{"UDP of exactly two datagrams", vnetHeader{gsoType: vnetGSOUDPL4, gsoSize: 1500}, udp4, []int{1500, 1500}, false},
		{"UDP of one datagram shorter than the size", vnetHeader{gsoType: vnetGSOUDPL4, gsoSize: 4000}, udp6, []int{3000}, false},
		{"TCPv4 type on an IPv6 packet", tso4, tcp6, nil, false},
		{"TCPv6 type on an IPv4 packet", tso6, tcp4, nil, false},
		{"TCP type on a UDP packet", tso4, udp4, nil, false},
		{"UDP type on a TCP packet", uso, tcp4, nil, false},
		{"UDP with size zero", vnetHeader{gsoType: vnetGSOUDPL4}, udp4, nil, false},
		{"IPv4 cut short", tso4, cut(tcp4, 1), nil, false},
		{"IPv6 cut short", tso6, cut(tcp6, 1), nil, false},
		{"IPv4 total length beyond the packet", vnetHeader{}, v4hdr(tcp4), nil, false},
		{"old UDP fragmentation offload", vnetHeader{gsoType: 3, gsoSize: 1200}, udp4, nil, false},
		{"not IP", vnetHeader{}, []byte{0x20, 1, 2, 3}, nil, false},
		{"empty", vnetHeader{}, nil, nil, false},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			var got [][]byte
			var protos []tcpip.NetworkProtocolNumber
			err := inbound(c.vh, c.pkt, make([]byte, 100), func(p tcpip.NetworkProtocolNumber, b []byte) {
				got = append(got, bytes.Clone(b))
				protos = append(protos, p)
			})
			switch {
			case c.whole:
				if err != nil || len(got) != 1 || !bytes.Equal(got[0], c.pkt) {
					t.Fatalf("error %v, %d packets; want the packet whole", err, len(got))
				}
			case c.udp == nil:
				if err == nil || len(got) != 0 {
					t.Fatalf("error %v, %d packets; want it dropped", err, len(got))
				}
			default:
				if err != nil || len(got) != len(c.udp) {
					t.Fatalf("error %v, %d datagrams; want %d", err, len(got), len(c.udp))
				}
				var joined []byte
				for i, d := range got {
					u := checkDatagram(t, protos[i], d)
					if len(u.Payload()) != c.udp[i] {
						t.Errorf("datagram %d: %d bytes, want %d", i, len(u.Payload()), c.udp[i])
					}
					if protos[i] == header.IPv4ProtocolNumber && header.IPv4(d).ID() != 0x1234+uint16(i) {
						t.Errorf("datagram %d: IPv4 ID %#x", i, header.IPv4(d).ID())
					}
					joined = append(joined, u.Payload()...)
				}
				if !bytes.Equal(joined, payload) {
					t.Error("the datagrams' payloads do not add up to what was sent")
				}
			}
		})
	}
}

// checkDatagram checks one datagram as the receiver would: valid headers,
// lengths that agree, a full UDP checksum, the addresses and ports kept.
func checkDatagram(t *testing.T, proto tcpip.NetworkProtocolNumber, d []byte) header.UDP {
	t.Helper()
	var src, dst tcpip.Address
	var u header.UDP
	if proto == header.IPv4ProtocolNumber {
		ip := header.IPv4(d)
		if !ip.IsValid(len(d)) || !ip.IsChecksumValid() || int(ip.TotalLength()) != len(d) {
			t.Fatalf("bad IPv4 header: % x", d[:20])
		}
		src, dst, u = ip.SourceAddress(), ip.DestinationAddress(), header.UDP(ip.Payload())
		if src != src4 || dst != dst4 {
			t.Fatalf("addresses %v → %v", src, dst)
		}
	} else {
		ip := header.IPv6(d)
		if !ip.IsValid(len(d)) || int(ip.PayloadLength())+header.IPv6MinimumSize != len(d) {
			t.Fatalf("bad IPv6 header: % x", d[:40])
		}
		src, dst, u = ip.SourceAddress(), ip.DestinationAddress(), header.UDP(ip.Payload())
		if src != src6 || dst != dst6 {
			t.Fatalf("addresses %v → %v", src, dst)
		}
	}
	if int(u.Length()) != len(u) || u.SourcePort() != 40000 || u.DestinationPort() != 9999 {
		t.Fatalf("UDP length %d of %d, ports %d → %d", u.Length(), len(u), u.SourcePort(), u.DestinationPort())
	}
	if !u.IsChecksumValid(src, dst, checksum.Checksum(u.Payload(), 0)) {
		t.Fatal("UDP checksum wrong")
	}
	return u
}

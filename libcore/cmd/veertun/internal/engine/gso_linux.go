//go:build linux

package engine

import (
	"encoding/binary"
	"errors"

	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/checksum"
	"gvisor.dev/gvisor/pkg/tcpip/header"
)

// What the device is asked to hand over unsegmented (TUNSETOFFLOAD):
// partial checksums, TCP segments of up to 64 kB for both families (with
// ECN's CWR) and, where the kernel has it, UDP segmentation offload.
const (
	tunFCsum   = 0x01 // TUN_F_CSUM
	tunFTSO4   = 0x02 // TUN_F_TSO4
	tunFTSO6   = 0x04 // TUN_F_TSO6
	tunFTSOECN = 0x08 // TUN_F_TSO_ECN
	tunFUSO4   = 0x20 // TUN_F_USO4
	tunFUSO6   = 0x40 // TUN_F_USO6

	vnetGSOUDPL4 = 5    // VIRTIO_NET_HDR_GSO_UDP_L4
	vnetGSOECN   = 0x80 // VIRTIO_NET_HDR_GSO_ECN
)

func decodeVnet(b []byte) vnetHeader {
	return vnetHeader{
		flags:      b[0],
		gsoType:    b[1],
		hdrLen:     binary.NativeEndian.Uint16(b[2:]),
		gsoSize:    binary.NativeEndian.Uint16(b[4:]),
		csumStart:  binary.NativeEndian.Uint16(b[6:]),
		csumOffset: binary.NativeEndian.Uint16(b[8:]),
	}
}

var errBadPacket = errors.New("malformed packet from the device")

// inbound turns one packet read from the device, with its virtio-net
// header, into the packets that go up the stack, calling emit for each (the
// slice is valid only during the call).
//
// A TCP segment the kernel left unsegmented goes up whole: the stack takes a
// segment of any length its window allows, so 64 kB cost one trip through
// it instead of forty-odd. Its checksum may be partial (only the
// pseudo-header's sum); the link declares received checksums as verified,
// which they are: the packet comes from the local kernel, not a wire.
// A UDP packet the kernel left unsegmented holds several datagrams of
// gsoSize bytes each (the last may be shorter): those are cut apart, each
// with its own lengths and checksums, since every one is a datagram of its
// own to the application behind the tunnel.
func inbound(vh vnetHeader, pkt []byte, scratch []byte, emit func(tcpip.NetworkProtocolNumber, []byte)) error {
	if len(pkt) == 0 {
		return errBadPacket
	}
	var proto tcpip.NetworkProtocolNumber
	var l3, l4proto int
	switch header.IPVersion(pkt) {
	case header.IPv4Version:
		ip := header.IPv4(pkt)
		if len(pkt) < header.IPv4MinimumSize || int(ip.HeaderLength()) < header.IPv4MinimumSize ||
			int(ip.HeaderLength()) > len(pkt) || int(ip.TotalLength()) != len(pkt) {
			return errBadPacket
		}
		proto, l3, l4proto = header.IPv4ProtocolNumber, int(ip.HeaderLength()), int(ip.Protocol())
	case header.IPv6Version:
		ip := header.IPv6(pkt)
		if len(pkt) < header.IPv6MinimumSize || header.IPv6MinimumSize+int(ip.PayloadLength()) != len(pkt) {
			return errBadPacket
		}
		proto, l3, l4proto = header.IPv6ProtocolNumber, header.IPv6MinimumSize, int(ip.NextHeader())
	default:
		return errBadPacket
	}

	switch vh.gsoType &^ vnetGSOECN {
	case 0:
		emit(proto, pkt)
		return nil
	case vnetGSOTCPv4, vnetGSOTCPv6:
		want := uint8(vnetGSOTCPv4)
		if proto == header.IPv6ProtocolNumber {
			want = vnetGSOTCPv6
		}
		// An IPv6 segment with extension headers goes up whole as well:
		// the stack reads them itself.
		if vh.gsoType&^vnetGSOECN != want || (proto == header.IPv4ProtocolNumber && l4proto != int(header.TCPProtocolNumber)) {
			return errBadPacket
		}
		emit(proto, pkt)
		return nil
	case vnetGSOUDPL4:
		if l4proto != int(header.UDPProtocolNumber) || vh.gsoSize == 0 || len(pkt) < l3+header.UDPMinimumSize {
			return errBadPacket
		}
		return splitUDP(proto, pkt, l3, int(vh.gsoSize), scratch, emit)
	default:
		return errBadPacket
	}
}

// splitUDP cuts a UDP packet carrying several datagrams of size bytes each
// into those datagrams, built one after another in scratch.
func splitUDP(proto tcpip.NetworkProtocolNumber, pkt []byte, l3, size int, scratch []byte, emit func(tcpip.NetworkProtocolNumber, []byte)) error {
	hdrLen := l3 + header.UDPMinimumSize
	payload := pkt[hdrLen:]
	v4 := proto == header.IPv4ProtocolNumber
	var src, dst tcpip.Address
	if v4 {
		src, dst = header.IPv4(pkt).SourceAddress(), header.IPv4(pkt).DestinationAddress()
	} else {
		src, dst = header.IPv6(pkt).SourceAddress(), header.IPv6(pkt).DestinationAddress()
	}
	if len(scratch) < hdrLen+size {
		scratch = make([]byte, hdrLen+size)
	}
	id := uint16(0)
	if v4 {
		id = header.IPv4(pkt).ID()
	}
	for i := 0; len(payload) > 0; i++ {
		n := min(size, len(payload))
		out := scratch[:hdrLen+n]
		copy(out, pkt[:hdrLen])
		copy(out[hdrLen:], payload[:n])
		payload = payload[n:]
		udpLen := uint16(header.UDPMinimumSize + n)
		if v4 {
			ip := header.IPv4(out)
			ip.SetTotalLength(uint16(len(out)))
			// Each datagram is a packet of its own: the IDs count up from the
			// first, as when the kernel cuts them itself.
			ip.SetID(id + uint16(i))
			ip.SetChecksum(0)
			ip.SetChecksum(^ip.CalculateChecksum())
		} else {
			header.IPv6(out).SetPayloadLength(udpLen)
		}
		u := header.UDP(out[l3:])
		u.SetLength(udpLen)
		u.SetChecksum(0)
		sum := header.PseudoHeaderChecksum(header.UDPProtocolNumber, src, dst, udpLen)
		c := ^u.CalculateChecksum(checksum.Checksum(u.Payload(), sum))
		if c == 0 {
			c = 0xffff
		}
		u.SetChecksum(c)
		emit(proto, out)
	}
	return nil
}

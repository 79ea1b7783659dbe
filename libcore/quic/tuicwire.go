package quic

import (
	"encoding/binary"
	"errors"
	"fmt"
	"net/netip"

	xnet "github.com/xtls/xray-core/common/net"
)

// TUIC version 5 commands: a version byte, a type byte, then the type's
// fields. Addresses: a type byte (0xff none, 0 domain with a length byte,
// 1 IPv4, 2 IPv6), then the port unless none.

const (
	tuicVersion = 5

	tuicAuthenticate = 0
	tuicConnect      = 1
	tuicPacket       = 2
	tuicDissociate   = 3
	tuicHeartbeat    = 4

	tuicAddrNone   = 0xff
	tuicAddrDomain = 0
	tuicAddrIPv4   = 1
	tuicAddrIPv6   = 2
)

var errTUICShort = errors.New("tuic: command too short")

func appendTUICAddr(b []byte, dest *xnet.Destination) []byte {
	if dest == nil {
		return append(b, tuicAddrNone)
	}
	switch {
	case dest.Address.Family().IsIPv4():
		b = append(b, tuicAddrIPv4)
		b = append(b, dest.Address.IP().To4()...)
	case dest.Address.Family().IsIPv6():
		b = append(b, tuicAddrIPv6)
		b = append(b, dest.Address.IP().To16()...)
	default:
		domain := dest.Address.Domain()
		b = append(b, tuicAddrDomain, byte(len(domain)))
		b = append(b, domain...)
	}
	return binary.BigEndian.AppendUint16(b, uint16(dest.Port))
}

// readTUICAddr reads an address at the start of b; nil for none.
func readTUICAddr(b []byte) (*xnet.Destination, []byte, error) {
	if len(b) < 1 {
		return nil, nil, errTUICShort
	}
	kind, b := b[0], b[1:]
	var addr xnet.Address
	switch kind {
	case tuicAddrNone:
		return nil, b, nil
	case tuicAddrDomain:
		if len(b) < 1 || len(b) < 1+int(b[0]) {
			return nil, nil, errTUICShort
		}
		addr = xnet.DomainAddress(string(b[1 : 1+int(b[0])]))
		b = b[1+int(b[0]):]
	case tuicAddrIPv4, tuicAddrIPv6:
		n := 4
		if kind == tuicAddrIPv6 {
			n = 16
		}
		if len(b) < n {
			return nil, nil, errTUICShort
		}
		ip, _ := netip.AddrFromSlice(b[:n])
		addr = xnet.IPAddress(ip.AsSlice())
		b = b[n:]
	default:
		return nil, nil, fmt.Errorf("tuic: address type %d", kind)
	}
	if len(b) < 2 {
		return nil, nil, errTUICShort
	}
	dest := xnet.UDPDestination(addr, xnet.Port(binary.BigEndian.Uint16(b)))
	return &dest, b[2:], nil
}

// tuicPacketMsg is one UDP packet or fragment; Dest is set on the first
// fragment only.
type tuicPacketMsg struct {
	Assoc     uint16
	PacketID  uint16
	FragTotal uint8
	FragID    uint8
	Dest      *xnet.Destination
	Data      []byte
}

func (m *tuicPacketMsg) appendTo(b []byte) []byte {
	b = append(b, tuicVersion, tuicPacket)
	b = binary.BigEndian.AppendUint16(b, m.Assoc)
	b = binary.BigEndian.AppendUint16(b, m.PacketID)
	b = append(b, m.FragTotal, m.FragID)
	b = binary.BigEndian.AppendUint16(b, uint16(len(m.Data)))
	b = appendTUICAddr(b, m.Dest)
	return append(b, m.Data...)
}

// parseTUICPacket reads a Packet command (with its header); Data aliases b.
func parseTUICPacket(b []byte) (tuicPacketMsg, error) {
	var m tuicPacketMsg
	if len(b) < 10 {
		return m, errTUICShort
	}
	if b[0] != tuicVersion || b[1] != tuicPacket {
		return m, fmt.Errorf("tuic: version %d command %d where a packet was due", b[0], b[1])
	}
	m.Assoc = binary.BigEndian.Uint16(b[2:])
	m.PacketID = binary.BigEndian.Uint16(b[4:])
	m.FragTotal, m.FragID = b[6], b[7]
	size := int(binary.BigEndian.Uint16(b[8:]))
	dest, rest, err := readTUICAddr(b[10:])
	if err != nil {
		return m, err
	}
	if len(rest) != size {
		return m, fmt.Errorf("tuic: packet of %d bytes says %d", len(rest), size)
	}
	if m.FragTotal == 0 || m.FragID >= m.FragTotal {
		return m, fmt.Errorf("tuic: fragment %d of %d", m.FragID, m.FragTotal)
	}
	m.Dest, m.Data = dest, rest
	return m, nil
}

// tuicFragments splits a packet into commands of at most maxSize bytes.
func tuicFragments(m tuicPacketMsg, maxSize int) ([]tuicPacketMsg, error) {
	first := len(m.appendTo(nil)) - len(m.Data)
	rest := first - len(appendTUICAddr(nil, m.Dest)) + 1
	if maxSize-first <= 0 {
		return nil, fmt.Errorf("tuic: a datagram of %d bytes cannot carry a fragment", maxSize)
	}
	var out []tuicPacketMsg
	data := m.Data
	for i := 0; len(data) > 0 || i == 0; i++ {
		room := maxSize - rest
		f := m
		if i == 0 {
			room = maxSize - first
		} else {
			f.Dest = nil
		}
		n := min(room, len(data))
		f.Data, data = data[:n], data[n:]
		out = append(out, f)
	}
	if len(out) > 255 {
		return nil, fmt.Errorf("tuic: a UDP packet of %d bytes needs %d fragments", len(m.Data), len(out))
	}
	for i := range out {
		out[i].FragID, out[i].FragTotal = uint8(i), uint8(len(out))
	}
	return out, nil
}

// tuicDefragger puts one association's fragmented packets back together,
// one packet under way at a time.
type tuicDefragger struct {
	id    uint16
	dest  *xnet.Destination
	frags [][]byte
	got   int
}

func (d *tuicDefragger) feed(m tuicPacketMsg) ([]byte, *xnet.Destination) {
	if m.FragTotal <= 1 {
		return m.Data, m.Dest
	}
	if m.PacketID != d.id || len(d.frags) != int(m.FragTotal) {
		d.id, d.dest, d.frags, d.got = m.PacketID, nil, make([][]byte, m.FragTotal), 0
	}
	if d.frags[m.FragID] != nil {
		return nil, nil
	}
	d.frags[m.FragID] = append([]byte{}, m.Data...)
	if m.Dest != nil {
		d.dest = m.Dest
	}
	d.got++
	if d.got < len(d.frags) || d.dest == nil {
		return nil, nil
	}
	var whole []byte
	for _, f := range d.frags {
		whole = append(whole, f...)
	}
	dest := d.dest
	d.frags, d.got, d.dest = nil, 0, nil
	return whole, dest
}

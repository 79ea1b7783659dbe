package quic

import (
	"bytes"
	"testing"

	xnet "github.com/xtls/xray-core/common/net"
)

func TestTUICPacketFragmentsCarryTheAddressOnce(t *testing.T) {
	data := make([]byte, 3000)
	for i := range data {
		data[i] = byte(i * 13)
	}
	for _, dest := range []xnet.Destination{
		xnet.UDPDestination(xnet.ParseAddress("192.0.2.7"), 53),
		xnet.UDPDestination(xnet.ParseAddress("2001:db8::7"), 443),
		xnet.UDPDestination(xnet.DomainAddress("dns.example"), 853),
	} {
		frags, err := tuicFragments(tuicPacketMsg{Assoc: 4, PacketID: 9, FragTotal: 1, Dest: &dest, Data: data}, 1200)
		if err != nil || len(frags) != 3 {
			t.Fatalf("%v: %d fragments, %v", dest, len(frags), err)
		}
		var d tuicDefragger
		var whole []byte
		var from *xnet.Destination
		// Last first: the address comes with fragment 0 only.
		for _, f := range []tuicPacketMsg{frags[2], frags[1], frags[0]} {
			wire := f.appendTo(nil)
			if len(wire) > 1200 {
				t.Fatalf("fragment of %d bytes", len(wire))
			}
			m, err := parseTUICPacket(wire)
			if err != nil {
				t.Fatal(err)
			}
			if (m.Dest != nil) != (m.FragID == 0) {
				t.Fatalf("fragment %d address %v", m.FragID, m.Dest)
			}
			whole, from = d.feed(m)
		}
		if !bytes.Equal(whole, data) || from == nil || *from != dest {
			t.Fatalf("%v: reassembled %d bytes from %v", dest, len(whole), from)
		}
	}
}

func FuzzTUICPacket(f *testing.F) {
	dest := xnet.UDPDestination(xnet.DomainAddress("a.test"), 53)
	m := tuicPacketMsg{Assoc: 1, PacketID: 2, FragTotal: 1, Dest: &dest, Data: []byte("query")}
	f.Add(m.appendTo(nil))
	m.FragTotal, m.FragID, m.Dest = 2, 1, nil
	f.Add(m.appendTo(nil))
	f.Add([]byte{5, 2, 0, 1, 0, 2, 1, 0, 0, 4, 1, 127, 0, 0, 1, 0, 53, 'p', 'i', 'n', 'g'})
	f.Fuzz(func(t *testing.T, b []byte) {
		m, err := parseTUICPacket(b)
		if err != nil {
			return
		}
		// What parses, written again, reads back the same (an IPv4 address
		// sent in IPv6 form comes back in IPv4 form, so bytes may differ).
		again, err := parseTUICPacket(m.appendTo(nil))
		if err != nil || again.Assoc != m.Assoc || again.PacketID != m.PacketID || again.FragID != m.FragID ||
			again.FragTotal != m.FragTotal || !bytes.Equal(again.Data, m.Data) ||
			(again.Dest == nil) != (m.Dest == nil) || m.Dest != nil && *again.Dest != *m.Dest {
			t.Fatalf("read %+v, written and read again %+v (%v)", m, again, err)
		}
		var d tuicDefragger
		d.feed(m)
	})
}

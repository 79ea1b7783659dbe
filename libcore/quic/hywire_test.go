package quic

import (
	"bytes"
	"encoding/binary"
	"net"
	"testing"
)

func TestUDPMessageFragmentsAndReassembles(t *testing.T) {
	data := make([]byte, 3000)
	for i := range data {
		data[i] = byte(i * 7)
	}
	m := hyUDPMessage{SessionID: 9, Host: "example.test", Port: 53, FragCount: 1, Data: data}
	frags, err := m.fragments(1200, 77)
	if err != nil {
		t.Fatal(err)
	}
	if len(frags) != 3 {
		t.Fatalf("%d fragments", len(frags))
	}
	var d defragger
	// Out of order, with a duplicate and a fragment of an older packet
	// between them: only the whole packet comes out, once.
	stale := hyUDPMessage{SessionID: 9, MsgID: 76, FragID: 0, FragCount: 2, Data: []byte("old")}
	order := []hyUDPMessage{stale, frags[2], frags[0], frags[0], frags[1]}
	var whole [][]byte
	for _, f := range order {
		wire := f.appendTo(nil)
		if len(wire) > 1200 {
			t.Fatalf("fragment of %d bytes", len(wire))
		}
		parsed, err := parseUDPMessage(wire)
		if err != nil {
			t.Fatal(err)
		}
		if got := d.feed(parsed); got != nil {
			whole = append(whole, got)
		}
	}
	if len(whole) != 1 || !bytes.Equal(whole[0], data) {
		t.Fatalf("reassembled %d packets", len(whole))
	}
	if _, err := (hyUDPMessage{Host: "h", Data: make([]byte, 256*100)}).fragments(100, 1); err == nil {
		t.Fatal("a packet needing more than 255 fragments was split")
	}
}

func TestServerAnswersDecode(t *testing.T) {
	hello := []byte{1}
	hello = binary.BigEndian.AppendUint64(hello, 1000)
	hello = binary.BigEndian.AppendUint64(hello, 2000)
	hello = appendString16(hello, "welcome")
	h, err := readServerHello(bytes.NewReader(hello))
	if err != nil || !h.OK || h.SendBps != 1000 || h.RecvBps != 2000 || h.Message != "welcome" {
		t.Fatalf("%+v %v", h, err)
	}
	if _, err := readServerHello(bytes.NewReader(hello[:len(hello)-1])); err == nil {
		t.Fatal("a cut hello was read")
	}
	resp := append([]byte{0, 0, 0, 0, 5}, appendString16(nil, "no route")...)
	r, err := readResponse(bytes.NewReader(resp))
	if err != nil || r.OK || r.SessionID != 5 || r.Message != "no route" {
		t.Fatalf("%+v %v", r, err)
	}
	want := []byte{3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 'p', 'w'}
	if got := hyClientHello(1, 2, "pw"); !bytes.Equal(got, want) {
		t.Fatalf("client hello % x", got)
	}
}

func FuzzServerAnswers(f *testing.F) {
	f.Add([]byte{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 'o', 'k'})
	f.Add([]byte{0, 0, 0, 0, 7, 0, 0})
	f.Add([]byte{0, 0, 0, 0, 7, 0xff, 0xff})
	f.Fuzz(func(t *testing.T, b []byte) {
		if h, err := readServerHello(bytes.NewReader(b)); err == nil && 17+2+len(h.Message) > len(b) {
			t.Fatalf("hello read past its input")
		}
		if r, err := readResponse(bytes.NewReader(b)); err == nil && 5+2+len(r.Message) > len(b) {
			t.Fatalf("response read past its input")
		}
	})
}

func FuzzUDPMessage(f *testing.F) {
	m := hyUDPMessage{SessionID: 1, Host: "a.test", Port: 53, FragCount: 1, Data: []byte("query")}
	f.Add(m.appendTo(nil))
	m.MsgID, m.FragID, m.FragCount = 3, 1, 2
	f.Add(m.appendTo(nil))
	f.Add([]byte{0, 0, 0, 1, 0xff, 0xff})
	f.Fuzz(func(t *testing.T, b []byte) {
		m, err := parseUDPMessage(b)
		if err != nil {
			return
		}
		// What parses is exactly what we would write.
		if again := m.appendTo(nil); !bytes.Equal(again, b) {
			t.Fatalf("re-encoded % x, read % x", again, b)
		}
		var d defragger
		d.feed(m)
	})
}

func TestObfuscationRoundTrips(t *testing.T) {
	for _, c := range []struct {
		password string
		wechat   bool
	}{{"pw", false}, {"pw", true}, {"", true}} {
		a, b := newObfsConn(nil, c.password, c.wechat), newObfsConn(nil, c.password, c.wechat)
		payload := []byte("a QUIC packet")
		var wire []byte
		a.PacketConn = &capture{out: &wire}
		a.WriteTo(payload, nil)
		if len(wire) <= len(payload) || bytes.Contains(wire, payload) == (c.password != "") {
			t.Fatalf("%+v: wire % x", c, wire)
		}
		out := make([]byte, 100)
		n, ok := b.unwrap(wire, out)
		if !ok || !bytes.Equal(out[:n], payload) {
			t.Fatalf("%+v: unwrapped %q", c, out[:n])
		}
		if c.password != "" {
			wrong := newObfsConn(nil, "other", c.wechat)
			if n, _ := wrong.unwrap(wire, out); bytes.Equal(out[:n], payload) {
				t.Fatalf("%+v: another password read the packet", c)
			}
		}
	}
}

type capture struct {
	net.PacketConn
	out *[]byte
}

func (c *capture) WriteTo(p []byte, _ net.Addr) (int, error) {
	*c.out = append([]byte(nil), p...)
	return len(p), nil
}

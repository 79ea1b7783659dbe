package quic

import (
	"encoding/binary"
	"errors"
	"fmt"
	"io"
)

// Hysteria version 1 on the wire (protocol version 3): big-endian integers,
// texts and byte strings behind a 16-bit length, booleans as one byte.

const hyProtocolVersion = 3

var errShortMessage = errors.New("hysteria: message too short")

func appendString16(b []byte, s string) []byte {
	b = binary.BigEndian.AppendUint16(b, uint16(len(s)))
	return append(b, s...)
}

func appendBool(b []byte, v bool) []byte {
	if v {
		return append(b, 1)
	}
	return append(b, 0)
}

// hyClientHello is the control stream's opening: the version byte, then the
// rates (bytes/s) the client sends and receives at, then the credential.
func hyClientHello(sendBps, recvBps uint64, auth string) []byte {
	b := []byte{hyProtocolVersion}
	b = binary.BigEndian.AppendUint64(b, sendBps)
	b = binary.BigEndian.AppendUint64(b, recvBps)
	return appendString16(b, auth)
}

type hyServerHello struct {
	OK      bool
	SendBps uint64 // what the server will send at
	RecvBps uint64 // what the server accepts from us
	Message string
}

func readString16(r io.Reader) (string, error) {
	var n [2]byte
	if _, err := io.ReadFull(r, n[:]); err != nil {
		return "", err
	}
	b := make([]byte, binary.BigEndian.Uint16(n[:]))
	if _, err := io.ReadFull(r, b); err != nil {
		return "", err
	}
	return string(b), nil
}

func readServerHello(r io.Reader) (hyServerHello, error) {
	var head [17]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return hyServerHello{}, err
	}
	h := hyServerHello{
		OK:      head[0] != 0,
		SendBps: binary.BigEndian.Uint64(head[1:9]),
		RecvBps: binary.BigEndian.Uint64(head[9:17]),
	}
	var err error
	h.Message, err = readString16(r)
	return h, err
}

// hyRequest opens a stream: a TCP connect to host:port, or (udp) a UDP
// session whose packets then travel as datagrams.
func hyRequest(udp bool, host string, port uint16) []byte {
	b := appendBool(nil, udp)
	b = appendString16(b, host)
	return binary.BigEndian.AppendUint16(b, port)
}

type hyResponse struct {
	OK        bool
	SessionID uint32
	Message   string
}

func readResponse(r io.Reader) (hyResponse, error) {
	var head [5]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return hyResponse{}, err
	}
	resp := hyResponse{OK: head[0] != 0, SessionID: binary.BigEndian.Uint32(head[1:5])}
	var err error
	resp.Message, err = readString16(r)
	return resp, err
}

// hyUDPMessage is one UDP packet (or one fragment of it) in a datagram.
type hyUDPMessage struct {
	SessionID uint32
	Host      string
	Port      uint16
	MsgID     uint16 // non-zero when fragmented
	FragID    uint8
	FragCount uint8 // 1 when not fragmented
	Data      []byte
}

func (m *hyUDPMessage) headerSize() int { return 4 + 2 + len(m.Host) + 2 + 2 + 1 + 1 + 2 }

func (m *hyUDPMessage) appendTo(b []byte) []byte {
	b = binary.BigEndian.AppendUint32(b, m.SessionID)
	b = appendString16(b, m.Host)
	b = binary.BigEndian.AppendUint16(b, m.Port)
	b = binary.BigEndian.AppendUint16(b, m.MsgID)
	b = append(b, m.FragID, m.FragCount)
	b = binary.BigEndian.AppendUint16(b, uint16(len(m.Data)))
	return append(b, m.Data...)
}

// parseUDPMessage reads one datagram; Data aliases b.
func parseUDPMessage(b []byte) (hyUDPMessage, error) {
	var m hyUDPMessage
	if len(b) < 6 {
		return m, errShortMessage
	}
	m.SessionID = binary.BigEndian.Uint32(b)
	hostLen := int(binary.BigEndian.Uint16(b[4:]))
	b = b[6:]
	if len(b) < hostLen+8 {
		return m, errShortMessage
	}
	m.Host = string(b[:hostLen])
	b = b[hostLen:]
	m.Port = binary.BigEndian.Uint16(b)
	m.MsgID = binary.BigEndian.Uint16(b[2:])
	m.FragID, m.FragCount = b[4], b[5]
	dataLen := int(binary.BigEndian.Uint16(b[6:]))
	b = b[8:]
	if len(b) != dataLen {
		return m, fmt.Errorf("hysteria: UDP message of %d bytes says %d", len(b), dataLen)
	}
	if m.FragCount == 0 || m.FragID >= m.FragCount {
		return m, fmt.Errorf("hysteria: fragment %d of %d", m.FragID, m.FragCount)
	}
	m.Data = b
	return m, nil
}

// fragments splits m into messages of at most maxSize bytes each.
func (m hyUDPMessage) fragments(maxSize int, msgID uint16) ([]hyUDPMessage, error) {
	room := maxSize - m.headerSize()
	if room <= 0 {
		return nil, fmt.Errorf("hysteria: a datagram of %d bytes cannot carry a fragment", maxSize)
	}
	count := (len(m.Data) + room - 1) / room
	if count > 255 {
		return nil, fmt.Errorf("hysteria: a UDP packet of %d bytes needs %d fragments", len(m.Data), count)
	}
	out := make([]hyUDPMessage, 0, count)
	for i := 0; i < count; i++ {
		f := m
		f.MsgID, f.FragID, f.FragCount = msgID, uint8(i), uint8(count)
		end := min((i+1)*room, len(m.Data))
		f.Data = m.Data[i*room : end]
		out = append(out, f)
	}
	return out, nil
}

// defragger puts one session's fragmented packets back together. It keeps
// one packet under way: fragments of a newer packet drop an unfinished one,
// as packets may be lost.
type defragger struct {
	msgID uint16
	frags [][]byte
	got   int
}

// feed returns a whole packet's data when m completes one, else nil.
func (d *defragger) feed(m hyUDPMessage) []byte {
	if m.FragCount <= 1 {
		return m.Data
	}
	if m.MsgID != d.msgID || len(d.frags) != int(m.FragCount) {
		d.msgID = m.MsgID
		d.frags = make([][]byte, m.FragCount)
		d.got = 0
	}
	if d.frags[m.FragID] != nil {
		return nil
	}
	d.frags[m.FragID] = append([]byte(nil), m.Data...)
	d.got++
	if d.got < len(d.frags) {
		return nil
	}
	var whole []byte
	for _, f := range d.frags {
		whole = append(whole, f...)
	}
	d.frags, d.got = nil, 0
	return whole
}

package quic

import (
	"crypto/rand"
	"crypto/sha256"
	"encoding/binary"
	"net"
	"sync"
)

const (
	xplusSaltLen  = 16
	wechatHeadLen = 13
	// obfsOverhead is what the wrapper may add to a QUIC packet.
	obfsOverhead = xplusSaltLen + wechatHeadLen
)

// obfsConn wraps the UDP socket under QUIC: each packet gets the WeChat
// video-call header when asked for, and its payload is xplus-obfuscated
// (a random salt, then the payload XORed with SHA-256(password || salt))
// when a password is set.
type obfsConn struct {
	net.PacketConn
	key    []byte // xplus password; nil: none
	wechat bool

	readMu  sync.Mutex
	readBuf []byte

	writeMu  sync.Mutex
	writeBuf []byte
	sn       uint32
}

func newObfsConn(conn net.PacketConn, password string, wechat bool) *obfsConn {
	c := &obfsConn{
		PacketConn: conn,
		wechat:     wechat,
		readBuf:    make([]byte, 65536),
		writeBuf:   make([]byte, 65536),
	}
	if password != "" {
		c.key = []byte(password)
	}
	var sn [4]byte
	rand.Read(sn[:])
	c.sn = binary.BigEndian.Uint32(sn[:]) & 0xFFFF
	return c
}

func xplusKey(password, salt []byte) [32]byte {
	h := sha256.New()
	h.Write(password)
	h.Write(salt)
	var k [32]byte
	h.Sum(k[:0])
	return k
}

// unwrap gives the QUIC packet inside a received one, written into out;
// ok is false for a packet that cannot be ours.
func (c *obfsConn) unwrap(in, out []byte) (int, bool) {
	if c.wechat {
		if len(in) <= wechatHeadLen {
			return 0, false
		}
		in = in[wechatHeadLen:]
	}
	if c.key == nil {
		return copy(out, in), len(out) >= len(in)
	}
	if len(in) <= xplusSaltLen || len(out) < len(in)-xplusSaltLen {
		return 0, false
	}
	key := xplusKey(c.key, in[:xplusSaltLen])
	for i, b := range in[xplusSaltLen:] {
		out[i] = b ^ key[i%len(key)]
	}
	return len(in) - xplusSaltLen, true
}

func (c *obfsConn) ReadFrom(p []byte) (int, net.Addr, error) {
	c.readMu.Lock()
	defer c.readMu.Unlock()
	for {
		n, addr, err := c.PacketConn.ReadFrom(c.readBuf)
		if err != nil {
			return 0, addr, err
		}
		if m, ok := c.unwrap(c.readBuf[:n], p); ok {
			return m, addr, nil
		}
	}
}

func (c *obfsConn) WriteTo(p []byte, addr net.Addr) (int, error) {
	c.writeMu.Lock()
	defer c.writeMu.Unlock()
	b := c.writeBuf[:0]
	if c.wechat {
		b = append(b, 0xa1, 0x08)
		b = binary.BigEndian.AppendUint32(b, c.sn)
		c.sn++
		b = append(b, 0x00, 0x10, 0x11, 0x18, 0x30, 0x22, 0x30)
	}
	if c.key == nil {
		b = append(b, p...)
	} else {
		salt := b[len(b) : len(b)+xplusSaltLen]
		rand.Read(salt)
		key := xplusKey(c.key, salt)
		b = b[:len(b)+xplusSaltLen]
		for i, v := range p {
			b = append(b, v^key[i%len(key)])
		}
	}
	if _, err := c.PacketConn.WriteTo(b, addr); err != nil {
		return 0, err
	}
	return len(p), nil
}

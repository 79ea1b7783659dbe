package quic

import (
	"context"
	"encoding/binary"
	"fmt"
	"io"
	mrand "math/rand/v2"
	"net"
	"sync"
	"time"

	"github.com/apernet/quic-go"
	xnet "github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/uuid"
	"github.com/xtls/xray-core/transport/internet/hysteria/congestion"
)

const tuicHeartbeatEvery = 10 * time.Second

// tuicConn is one authenticated TUIC connection and its UDP associations.
type tuicConn struct {
	qc       *quic.Conn
	pktConn  net.PacketConn
	viaQUIC  bool // UDP relay mode "quic": a stream per packet
	stop     context.CancelFunc
	mu       sync.Mutex
	assocs   map[uint16]*tuicAssoc
	nextID   uint16
	packetID uint32
}

func (c *tuicConn) alive() bool {
	select {
	case <-c.qc.Context().Done():
		return false
	default:
		return true
	}
}

func (c *tuicConn) cause() error { return context.Cause(c.qc.Context()) }

func (c *tuicConn) close() {
	c.stop()
	c.qc.CloseWithError(0, "")
	c.pktConn.Close()
}

// dialTUIC opens the QUIC connection and authenticates: the UUID and a
// token the TLS session exports (label: the UUID's bytes, context: the
// password) on a stream of their own. TUIC has no answer to it; a server
// that refuses closes the connection.
func (o *Outbound) dialTUIC(ctx context.Context) (*tuicConn, error) {
	s := o.settings
	id, err := uuid.ParseString(s.UUID)
	if err != nil {
		return nil, fmt.Errorf("TUIC: the user id %q is not a UUID", s.UUID)
	}
	pktConn, remote, err := o.packetConn(o.ctx, o.dest)
	if err != nil {
		return nil, fmt.Errorf("TUIC: cannot open a UDP socket to %v: %w", o.dest.NetAddr(), err)
	}
	cfg := o.quicConfig()
	cfg.Allow0RTT = false
	hctx, cancel := context.WithTimeout(ctx, hyHandshakeTimeout)
	defer cancel()
	qc, err := quic.Dial(hctx, pktConn, remote, o.tlsConfig, cfg)
	if err != nil {
		pktConn.Close()
		return nil, fmt.Errorf("TUIC: no QUIC handshake with %v: %w", o.dest.NetAddr(), err)
	}
	state := qc.ConnectionState().TLS
	token, err := state.ExportKeyingMaterial(string(id[:]), []byte(s.Password), 32)
	if err == nil {
		var st *quic.SendStream
		if st, err = qc.OpenUniStreamSync(hctx); err == nil {
			auth := append([]byte{tuicVersion, tuicAuthenticate}, id[:]...)
			if _, err = st.Write(append(auth, token...)); err == nil {
				err = st.Close()
			}
		}
	}
	if err != nil {
		qc.CloseWithError(0, "")
		pktConn.Close()
		return nil, fmt.Errorf("TUIC: cannot authenticate: %w", err)
	}
	if s.Congestion == "" || s.Congestion == "bbr" {
		congestion.UseBBR(qc)
	}
	life, stop := context.WithCancel(context.Background())
	c := &tuicConn{qc: qc, pktConn: pktConn, viaQUIC: s.UDPRelay == "quic", stop: stop,
		assocs: map[uint16]*tuicAssoc{}, nextID: uint16(mrand.UintN(1 << 16))}
	go c.receiveDatagrams()
	go c.acceptUniStreams(life)
	go c.heartbeat(life)
	return c, nil
}

func (c *tuicConn) heartbeat(ctx context.Context) {
	t := time.NewTicker(tuicHeartbeatEvery)
	defer t.Stop()
	for {
		select {
		case <-ctx.Done():
			return
		case <-c.qc.Context().Done():
			return
		case <-t.C:
			c.qc.SendDatagram([]byte{tuicVersion, tuicHeartbeat})
		}
	}
}

type tuicStream struct{ *quic.Stream }

func (s tuicStream) awaitResponse() error { return nil }
func (s tuicStream) closeWrite()          { s.Stream.Close() }
func (s tuicStream) close() {
	s.Stream.CancelRead(0)
	s.Stream.Close()
}

func (c *tuicConn) openTCP(ctx context.Context, target xnet.Destination) (tcpStream, error) {
	st, err := c.qc.OpenStreamSync(ctx)
	if err != nil {
		return nil, fmt.Errorf("TUIC: cannot open a stream: %w", err)
	}
	if _, err := st.Write(appendTUICAddr([]byte{tuicVersion, tuicConnect}, &target)); err != nil {
		st.CancelRead(0)
		st.Close()
		return nil, err
	}
	return tuicStream{st}, nil
}

type tuicAssoc struct {
	conn    *tuicConn
	id      uint16
	in      chan udpPacket
	defrag  tuicDefragger
	done    chan struct{}
	closing sync.Once
}

func (c *tuicConn) openUDP(ctx context.Context) (udpAssoc, error) {
	c.mu.Lock()
	defer c.mu.Unlock()
	for c.assocs[c.nextID] != nil {
		c.nextID++
	}
	a := &tuicAssoc{conn: c, id: c.nextID, in: make(chan udpPacket, 256), done: make(chan struct{})}
	c.nextID++
	c.assocs[a.id] = a
	return a, nil
}

func (a *tuicAssoc) close() {
	a.closing.Do(func() {
		a.conn.mu.Lock()
		delete(a.conn.assocs, a.id)
		a.conn.mu.Unlock()
		close(a.done)
		// The server frees the association when told.
		if st, err := a.conn.qc.OpenUniStream(); err == nil {
			st.Write(binary.BigEndian.AppendUint16([]byte{tuicVersion, tuicDissociate}, a.id))
			st.Close()
		}
	})
}

func (a *tuicAssoc) send(dest xnet.Destination, data []byte) error {
	c := a.conn
	c.mu.Lock()
	c.packetID++
	m := tuicPacketMsg{Assoc: a.id, PacketID: uint16(c.packetID), FragTotal: 1, Dest: &dest, Data: data}
	c.mu.Unlock()
	if c.viaQUIC {
		st, err := c.qc.OpenUniStream()
		if err != nil {
			return err
		}
		if _, err := st.Write(m.appendTo(nil)); err != nil {
			st.CancelWrite(0)
			return err
		}
		return st.Close()
	}
	room, err := datagramRoom(c.qc)
	if err != nil {
		return fmt.Errorf("TUIC: %w", err)
	}
	frags, err := tuicFragments(m, room)
	if err != nil {
		return err
	}
	for _, f := range frags {
		if err := c.qc.SendDatagram(f.appendTo(nil)); err != nil {
			return err
		}
	}
	return nil
}

func (a *tuicAssoc) receive(ctx context.Context) (udpPacket, bool) {
	select {
	case p := <-a.in:
		return p, true
	case <-a.done:
	case <-ctx.Done():
	case <-a.conn.qc.Context().Done():
	}
	return udpPacket{}, false
}

func (c *tuicConn) deliver(b []byte) {
	m, err := parseTUICPacket(b)
	if err != nil {
		return
	}
	c.mu.Lock()
	a := c.assocs[m.Assoc]
	var whole []byte
	var from *xnet.Destination
	if a != nil {
		whole, from = a.defrag.feed(m)
	}
	c.mu.Unlock()
	if whole == nil || from == nil {
		return
	}
	select {
	case a.in <- udpPacket{from: *from, data: whole}:
	default:
	}
}

func (c *tuicConn) receiveDatagrams() {
	for {
		d, err := c.qc.ReceiveDatagram(context.Background())
		if err != nil {
			return
		}
		if len(d) >= 2 && d[1] == tuicPacket {
			c.deliver(d)
		}
	}
}

// acceptUniStreams reads the packets a server sends one per stream (relay
// mode "quic").
func (c *tuicConn) acceptUniStreams(ctx context.Context) {
	for {
		st, err := c.qc.AcceptUniStream(ctx)
		if err != nil {
			return
		}
		go func() {
			b, err := io.ReadAll(io.LimitReader(st, 70000))
			if err == nil && len(b) >= 2 && b[1] == tuicPacket {
				c.deliver(b)
			}
		}()
	}
}

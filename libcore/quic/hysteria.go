package quic

import (
	"context"
	"errors"
	"fmt"
	mrand "math/rand/v2"
	"net"
	"strconv"
	"sync"
	"time"

	"github.com/apernet/quic-go"
	xnet "github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/transport/internet/hysteria/congestion"
	"github.com/xtls/xray-core/transport/internet/hysteria/udphop"
)

const (
	hyHandshakeTimeout = 6 * time.Second
	// The rate a client states when its link gives none: servers refuse a
	// hello without rates. The client itself then runs BBR.
	hyDefaultBps = 100 * 125000

	hyStreamWindow = 8 << 20
	hyConnWindow   = 20 << 20
)

// hyConn is one authenticated Hysteria connection and its UDP sessions.
type hyConn struct {
	qc      *quic.Conn
	pktConn net.PacketConn

	udpMu    sync.Mutex
	sessions map[uint32]*hyAssoc
}

func (c *hyConn) alive() bool {
	select {
	case <-c.qc.Context().Done():
		return false
	default:
		return true
	}
}

func (c *hyConn) cause() error { return context.Cause(c.qc.Context()) }

func (c *hyConn) close() {
	c.qc.CloseWithError(0, "")
	c.pktConn.Close()
}

func (o *Outbound) quicConfig() *quic.Config {
	s := o.settings
	cfg := &quic.Config{
		InitialStreamReceiveWindow:     hyStreamWindow,
		MaxStreamReceiveWindow:         hyStreamWindow,
		InitialConnectionReceiveWindow: hyConnWindow,
		MaxConnectionReceiveWindow:     hyConnWindow,
		HandshakeIdleTimeout:           hyHandshakeTimeout,
		MaxIdleTimeout:                 30 * time.Second,
		KeepAlivePeriod:                10 * time.Second,
		EnableDatagrams:                true,
		DisablePathManager:             true,
	}
	if s.StreamWindow > 0 {
		cfg.InitialStreamReceiveWindow, cfg.MaxStreamReceiveWindow = s.StreamWindow, s.StreamWindow
	}
	if s.ConnWindow > 0 {
		cfg.InitialConnectionReceiveWindow, cfg.MaxConnectionReceiveWindow = s.ConnWindow, s.ConnWindow
	}
	if s.Obfs != "" || s.Header != "" {
		// The wrapper makes every packet longer than QUIC thinks it is: with
		// path-MTU discovery on, QUIC grows its packets to the path's limit
		// and the wrapped ones no longer fit, which stalls bulk transfers.
		cfg.DisablePathMTUDiscovery = true
	}
	return cfg
}

// dialHysteria opens the QUIC connection and runs the control stream's
// handshake: our rates and credential out, the server's verdict back.
func (o *Outbound) dialHysteria(ctx context.Context) (*hyConn, error) {
	s := o.settings
	dest := o.dest
	index := 0
	if len(s.Ports) > 0 {
		index = mrand.IntN(len(s.Ports))
		dest.Port = xnet.Port(s.Ports[index])
	}
	pktConn, remote, err := o.packetConn(o.ctx, dest)
	if err != nil {
		return nil, fmt.Errorf("Hysteria: cannot open a UDP socket to %v: %w", dest.NetAddr(), err)
	}
	if len(s.Ports) > 0 {
		interval := s.HopInterval
		if interval <= 0 {
			interval = 30
		}
		hopDial := func(addr *net.UDPAddr) (net.PacketConn, error) {
			pc, _, err := o.packetConn(o.ctx, xnet.UDPDestination(xnet.IPAddress(addr.IP), xnet.Port(addr.Port)))
			return pc, err
		}
		pktConn, err = udphop.NewUDPHopPacketConn(&udphop.UDPHopAddr{IP: remote.IP, Ports: s.Ports},
			index, interval, interval, hopDial, pktConn)
		if err != nil {
			return nil, fmt.Errorf("Hysteria: port hopping: %w", err)
		}
	}
	if s.Obfs != "" || s.Header != "" {
		pktConn = newObfsConn(pktConn, s.Obfs, s.Header == "wechat-video")
	}

	hctx, cancel := context.WithTimeout(ctx, hyHandshakeTimeout)
	defer cancel()
	qc, err := quic.Dial(hctx, pktConn, remote, o.tlsConfig, o.quicConfig())
	if err != nil {
		pktConn.Close()
		return nil, fmt.Errorf("Hysteria: no QUIC handshake with %v: %w", dest.NetAddr(), err)
	}
	fail := func(code quic.ApplicationErrorCode, err error) (*hyConn, error) {
		qc.CloseWithError(code, "")
		pktConn.Close()
		return nil, err
	}
	control, err := qc.OpenStreamSync(hctx)
	if err != nil {
		return fail(1, fmt.Errorf("Hysteria: cannot open the control stream: %w", err))
	}
	up, down := s.UpBps, s.DownBps
	if up == 0 {
		up = hyDefaultBps
	}
	if down == 0 {
		down = hyDefaultBps
	}
	control.SetDeadline(time.Now().Add(hyHandshakeTimeout))
	if _, err := control.Write(hyClientHello(up, down, s.Auth)); err != nil {
		return fail(1, fmt.Errorf("Hysteria: cannot send the hello: %w", err))
	}
	hello, err := readServerHello(control)
	if err != nil {
		var appErr *quic.ApplicationError
		if errors.As(err, &appErr) && appErr.ErrorCode == 2 {
			return fail(2, errors.New("Hysteria: the server refused the password"))
		}
		return fail(1, fmt.Errorf("Hysteria: the server does not answer as a Hysteria (version 1) server: %w", err))
	}
	if !hello.OK {
		msg := hello.Message
		if msg == "" {
			msg = "no reason given"
		}
		return fail(2, fmt.Errorf("Hysteria: the server refused the password (%s)", msg))
	}
	control.SetDeadline(time.Time{})
	if s.UpBps > 0 && hello.RecvBps > 0 {
		congestion.UseBrutal(qc, min(s.UpBps, hello.RecvBps))
	} else {
		congestion.UseBBR(qc)
	}
	c := &hyConn{qc: qc, pktConn: pktConn, sessions: map[uint32]*hyAssoc{}}
	go c.receiveDatagrams()
	// The control stream stays open for the connection's life; reading it
	// until it ends keeps its flow control moving.
	go func() {
		b := make([]byte, 256)
		for {
			if _, err := control.Read(b); err != nil {
				return
			}
		}
	}()
	return c, nil
}

// hyStream is one TCP connection: the request went out with the stream,
// the server's response comes before the first byte of data.
type hyStream struct {
	*quic.Stream
	once   sync.Once
	result error
}

func (c *hyConn) openTCP(ctx context.Context, target xnet.Destination) (tcpStream, error) {
	st, err := c.qc.OpenStreamSync(ctx)
	if err != nil {
		return nil, fmt.Errorf("Hysteria: cannot open a stream: %w", err)
	}
	if _, err := st.Write(hyRequest(false, target.Address.String(), uint16(target.Port))); err != nil {
		st.CancelRead(0)
		st.Close()
		return nil, err
	}
	return &hyStream{Stream: st}, nil
}

func (s *hyStream) awaitResponse() error {
	s.once.Do(func() {
		resp, err := readResponse(s.Stream)
		switch {
		case err != nil:
			s.result = fmt.Errorf("Hysteria: no answer to the connect request: %w", err)
		case !resp.OK:
			s.result = fmt.Errorf("Hysteria: the server could not connect: %s", resp.Message)
		}
	})
	return s.result
}

func (s *hyStream) closeWrite() { s.Stream.Close() }

func (s *hyStream) close() {
	s.Stream.CancelRead(0)
	s.Stream.Close()
}

// hyAssoc is one UDP session: its stream stays open while the session lives;
// the packets go as datagrams.
type hyAssoc struct {
	conn    *hyConn
	stream  *quic.Stream
	id      uint32
	in      chan udpPacket
	defrag  defragger
	done    chan struct{}
	closing sync.Once
}

func (c *hyConn) openUDP(ctx context.Context) (udpAssoc, error) {
	st, err := c.qc.OpenStreamSync(ctx)
	if err != nil {
		return nil, fmt.Errorf("Hysteria: cannot open a stream: %w", err)
	}
	st.SetDeadline(time.Now().Add(hyHandshakeTimeout))
	if _, err := st.Write(hyRequest(true, "", 0)); err != nil {
		st.CancelRead(0)
		st.Close()
		return nil, err
	}
	resp, err := readResponse(st)
	if err == nil && !resp.OK {
		err = fmt.Errorf("the server refused UDP: %s", resp.Message)
	}
	if err != nil {
		st.CancelRead(0)
		st.Close()
		return nil, fmt.Errorf("Hysteria: no UDP session: %w", err)
	}
	st.SetDeadline(time.Time{})
	a := &hyAssoc{conn: c, stream: st, id: resp.SessionID, in: make(chan udpPacket, 256), done: make(chan struct{})}
	c.udpMu.Lock()
	c.sessions[a.id] = a
	c.udpMu.Unlock()
	go func() {
		b := make([]byte, 256)
		for {
			if _, err := st.Read(b); err != nil {
				a.close()
				return
			}
		}
	}()
	return a, nil
}

func (a *hyAssoc) close() {
	a.closing.Do(func() {
		a.conn.udpMu.Lock()
		delete(a.conn.sessions, a.id)
		a.conn.udpMu.Unlock()
		close(a.done)
		a.stream.CancelRead(0)
		a.stream.Close()
	})
}

func (a *hyAssoc) send(dest xnet.Destination, data []byte) error {
	m := hyUDPMessage{SessionID: a.id, Host: dest.Address.String(), Port: uint16(dest.Port), FragCount: 1, Data: data}
	room, err := datagramRoom(a.conn.qc)
	if err != nil {
		return err
	}
	if m.headerSize()+len(data) <= room {
		return a.conn.qc.SendDatagram(m.appendTo(nil))
	}
	frags, err := m.fragments(room, uint16(mrand.IntN(0xFFFF))+1)
	if err != nil {
		return err
	}
	for _, f := range frags {
		if err := a.conn.qc.SendDatagram(f.appendTo(nil)); err != nil {
			return err
		}
	}
	return nil
}

// oversized is larger than any datagram: offering it only asks QUIC for
// its current limit (the check comes before anything is queued or copied).
var oversized = make([]byte, 1<<16)

// datagramRoom is the largest datagram that surely fits in one packet.
// QUIC's own limit cannot be taken as it is: once the path's MTU is known
// the library reports the whole packet's size as the datagram's room, and
// a datagram accepted at that size never fits in a packet: it stays at the
// head of the queue and every later datagram waits behind it. The margin
// is the packet's own overhead (type, connection ID, AEAD tag: 37 bytes)
// and the frame's (type and length: 3 bytes).
func datagramRoom(qc *quic.Conn) (int, error) {
	var tooLarge *quic.DatagramTooLargeError
	if err := qc.SendDatagram(oversized); !errors.As(err, &tooLarge) {
		if err == nil {
			err = errors.New("a 64 KiB datagram was accepted")
		}
		return 0, fmt.Errorf("no UDP over this connection: %w", err)
	}
	return int(tooLarge.MaxDatagramPayloadSize) - 40, nil
}

// receive gives the next packet; false once the session has ended.
func (a *hyAssoc) receive(ctx context.Context) (udpPacket, bool) {
	select {
	case p := <-a.in:
		return p, true
	case <-a.done:
	case <-ctx.Done():
	case <-a.conn.qc.Context().Done():
	}
	return udpPacket{}, false
}

func (c *hyConn) receiveDatagrams() {
	for {
		d, err := c.qc.ReceiveDatagram(context.Background())
		if err != nil {
			return
		}
		m, err := parseUDPMessage(d)
		if err != nil {
			continue
		}
		c.udpMu.Lock()
		a := c.sessions[m.SessionID]
		var whole []byte
		if a != nil {
			whole = a.defrag.feed(m)
		}
		c.udpMu.Unlock()
		if whole == nil {
			continue
		}
		from, err := xnet.ParseDestination("udp:" + net.JoinHostPort(m.Host, strconv.Itoa(int(m.Port))))
		if err != nil {
			continue
		}
		select {
		case a.in <- udpPacket{from: from, data: whole}:
		default: // a full queue drops, as the network would
		}
	}
}

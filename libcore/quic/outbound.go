package quic

import (
	"context"
	gotls "crypto/tls"
	"errors"
	"fmt"
	"io"
	"net"
	"reflect"
	"sync"
	"sync/atomic"

	"github.com/xtls/xray-core/common/buf"
	xnet "github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/net/cnc"
	"github.com/xtls/xray-core/common/session"
	"github.com/xtls/xray-core/common/signal"
	"github.com/xtls/xray-core/common/task"
	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/features/policy"
	"github.com/xtls/xray-core/transport"
	"github.com/xtls/xray-core/transport/internet"
	"github.com/xtls/xray-core/transport/internet/tls"

	"github.com/xtls/xray-core/app/proxyman"
)

// Outbound is one server's outbound. It owns one QUIC connection to the
// server, opened on first use, opened again once it has died, and closed
// with the core.
type Outbound struct {
	settings  *Settings
	dest      xnet.Destination
	sockopt   *internet.SocketConfig
	tlsConfig *gotls.Config
	policy    policy.Manager

	ctx    context.Context // the connection's, ended by Close
	cancel context.CancelFunc

	mu     sync.Mutex
	conn   serverConn
	closed bool

	lastFailure atomic.Pointer[failure]
}

// serverConn is one live connection to the server, in either protocol.
type serverConn interface {
	alive() bool
	// cause is why the connection ended (nil while alive).
	cause() error
	close()
	openTCP(ctx context.Context, target xnet.Destination) (tcpStream, error)
	openUDP(ctx context.Context) (udpAssoc, error)
}

type tcpStream interface {
	io.ReadWriter
	// awaitResponse waits for the server's answer to the connect request,
	// for a protocol that has one.
	awaitResponse() error
	closeWrite()
	close()
}

type udpAssoc interface {
	send(dest xnet.Destination, data []byte) error
	receive(ctx context.Context) (udpPacket, bool)
	close()
}

type udpPacket struct {
	from xnet.Destination
	data []byte
}

func newOutbound(ctx context.Context, s *Settings) (*Outbound, error) {
	if s.Protocol != "hysteria" && s.Protocol != "tuic" {
		return nil, fmt.Errorf("unknown QUIC outbound protocol %q", s.Protocol)
	}
	if s.Address == "" || s.Port == 0 && len(s.Ports) == 0 {
		return nil, fmt.Errorf("%s: the server has no address or port", protocolName(s.Protocol))
	}
	o := &Outbound{settings: s}
	o.dest = xnet.UDPDestination(xnet.ParseAddress(s.Address), xnet.Port(s.Port))
	if len(s.Ports) > 0 && s.Port == 0 {
		o.dest.Port = xnet.Port(s.Ports[0])
	}
	var stream *internet.MemoryStreamConfig
	if h := session.FullHandlerFromContext(ctx); h != nil {
		if sender, err := h.SenderSettings().GetInstance(); err == nil {
			if sc, ok := sender.(*proxyman.SenderConfig); ok && sc.StreamSettings != nil {
				stream, err = internet.ToMemoryStreamConfig(sc.StreamSettings)
				if err != nil {
					return nil, err
				}
			}
		}
	}
	var tlsc *tls.Config
	if stream != nil {
		o.sockopt = stream.SocketSettings
		tlsc = tls.ConfigFromStreamSettings(stream)
	}
	if tlsc == nil {
		// QUIC always runs TLS; without settings the certificate is checked
		// against the server's own name.
		tlsc = &tls.Config{}
	}
	o.tlsConfig = tlsc.GetTLSConfig(tls.WithDestination(o.dest), tls.WithNextProto(defaultALPN(s.Protocol)))
	if len(tlsc.NextProtocol) == 0 {
		o.tlsConfig.NextProtos = []string{defaultALPN(s.Protocol)}
	}
	if v := core.FromContext(ctx); v != nil {
		o.policy, _ = v.GetFeature(policy.ManagerType()).(policy.Manager)
	}
	o.ctx, o.cancel = context.WithCancel(context.WithoutCancel(ctx))
	return o, nil
}

func defaultALPN(protocol string) string {
	if protocol == "tuic" {
		return "h3"
	}
	return "hysteria"
}

func protocolName(protocol string) string {
	if protocol == "tuic" {
		return "TUIC"
	}
	return "Hysteria"
}

// Close ends the server connection; the engine calls it when the core stops.
func (o *Outbound) Close() error {
	o.mu.Lock()
	defer o.mu.Unlock()
	o.closed = true
	o.cancel()
	if o.conn != nil {
		o.conn.close()
		o.conn = nil
	}
	return nil
}

// connection gives the live connection, opening one when there is none.
func (o *Outbound) connection(ctx context.Context) (serverConn, error) {
	o.mu.Lock()
	defer o.mu.Unlock()
	if o.closed {
		return nil, errors.New("the core is stopping")
	}
	if o.conn != nil && o.conn.alive() {
		return o.conn, nil
	}
	if o.conn != nil {
		o.conn.close()
		o.conn = nil
	}
	var c serverConn
	var err error
	if o.settings.Protocol == "tuic" {
		c, err = o.dialTUIC(ctx)
	} else {
		c, err = o.dialHysteria(ctx)
	}
	if err != nil {
		return nil, err
	}
	o.conn = c
	return c, nil
}

// packetConn opens the UDP socket the QUIC connection runs over, through the
// engine's own dialer so the outbound's socket options and dialer proxy apply.
func (o *Outbound) packetConn(ctx context.Context, dest xnet.Destination) (net.PacketConn, *net.UDPAddr, error) {
	raw, err := internet.DialSystem(ctx, dest, o.sockopt)
	if err != nil {
		return nil, nil, err
	}
	switch c := raw.(type) {
	case *internet.PacketConnWrapper:
		return c.PacketConn, c.RemoteAddr().(*net.UDPAddr), nil
	case *net.UDPConn:
		return c, c.RemoteAddr().(*net.UDPAddr), nil
	case *cnc.Connection:
		fake := &internet.FakePacketConn{Conn: c}
		return fake, fake.RemoteAddr().(*net.UDPAddr), nil
	default:
		raw.Close()
		return nil, nil, fmt.Errorf("unexpected socket %v", reflect.TypeOf(raw))
	}
}

func (o *Outbound) sessionPolicy() policy.Session {
	if o.policy != nil {
		return o.policy.ForLevel(0)
	}
	return policy.SessionDefault()
}

// Process carries one TCP connection or UDP association through the server.
func (o *Outbound) Process(ctx context.Context, link *transport.Link, _ internet.Dialer) error {
	outbounds := session.OutboundsFromContext(ctx)
	if len(outbounds) == 0 {
		return errors.New("no outbound in the context")
	}
	ob := outbounds[len(outbounds)-1]
	if !ob.Target.IsValid() {
		return errors.New("target not specified")
	}
	ob.Name = o.settings.Protocol
	target := ob.Target

	conn, err := o.connection(ctx)
	o.noteFailure(err)
	if err != nil {
		return err
	}

	sp := o.sessionPolicy()
	ctx, cancel := context.WithCancel(ctx)
	defer cancel()
	timer := signal.CancelAfterInactivity(ctx, cancel, sp.Timeouts.ConnectionIdle)

	if target.Network == xnet.Network_UDP {
		return o.processUDP(ctx, conn, link, target, timer, sp)
	}
	stream, err := conn.openTCP(ctx, target)
	if err != nil {
		o.noteEnded(conn)
		return err
	}
	defer stream.close()
	request := func() error {
		defer timer.SetTimeout(sp.Timeouts.DownlinkOnly)
		err := buf.Copy(link.Reader, buf.NewWriter(stream), buf.UpdateActivity(timer))
		stream.closeWrite()
		return err
	}
	response := func() error {
		defer timer.SetTimeout(sp.Timeouts.UplinkOnly)
		if err := stream.awaitResponse(); err != nil {
			return err
		}
		return buf.Copy(buf.NewReader(stream), link.Writer, buf.UpdateActivity(timer))
	}
	if err := task.Run(ctx, request, task.OnSuccess(response, task.Close(link.Writer))); err != nil {
		o.noteEnded(conn)
		return fmt.Errorf("connection ends: %w", err)
	}
	return nil
}

// noteEnded keeps why the server ended the connection, when it did: a TUIC
// server that refuses the credential says so only by closing.
func (o *Outbound) noteEnded(conn serverConn) {
	if conn.alive() {
		return
	}
	o.noteFailure(fmt.Errorf("%s: the server closed the connection: %w", protocolName(o.settings.Protocol), conn.cause()))
}

func (o *Outbound) processUDP(ctx context.Context, conn serverConn, link *transport.Link, target xnet.Destination,
	timer *signal.ActivityTimer, sp policy.Session) error {
	assoc, err := conn.openUDP(ctx)
	if err != nil {
		return err
	}
	defer assoc.close()
	request := func() error {
		defer timer.SetTimeout(sp.Timeouts.DownlinkOnly)
		for {
			mb, err := link.Reader.ReadMultiBuffer()
			if err != nil {
				return nil
			}
			timer.Update()
			for _, b := range mb {
				dest := target
				if b.UDP != nil {
					dest = *b.UDP
				}
				if err := assoc.send(dest, b.Bytes()); err != nil {
					buf.ReleaseMulti(mb)
					return err
				}
			}
			buf.ReleaseMulti(mb)
		}
	}
	response := func() error {
		defer timer.SetTimeout(sp.Timeouts.UplinkOnly)
		for {
			p, ok := assoc.receive(ctx)
			if !ok {
				return nil
			}
			timer.Update()
			b := buf.NewWithSize(int32(max(len(p.data), buf.Size)))
			b.Write(p.data)
			from := p.from
			b.UDP = &from
			if err := link.Writer.WriteMultiBuffer(buf.MultiBuffer{b}); err != nil {
				return err
			}
		}
	}
	if err := task.Run(ctx, request, task.OnSuccess(response, task.Close(link.Writer))); err != nil {
		return fmt.Errorf("UDP association ends: %w", err)
	}
	return nil
}

package main

import (
	"context"
	"errors"
	"fmt"
	"math/rand/v2"
	"reflect"
	_ "unsafe" // go:linkname

	"github.com/apernet/quic-go"
	"github.com/xtls/xray-core/common"
	"github.com/xtls/xray-core/common/buf"
	commonlog "github.com/xtls/xray-core/common/log"
	"github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/protocol"
	"github.com/xtls/xray-core/common/session"
	"github.com/xtls/xray-core/common/signal"
	"github.com/xtls/xray-core/common/task"
	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/features/policy"
	"github.com/xtls/xray-core/proxy"
	"github.com/xtls/xray-core/proxy/hysteria"
	hyctx "github.com/xtls/xray-core/proxy/hysteria/ctx"
	"github.com/xtls/xray-core/transport"
	"github.com/xtls/xray-core/transport/internet"
	hytransport "github.com/xtls/xray-core/transport/internet/hysteria"
	"github.com/xtls/xray-core/transport/internet/stat"
)

// Hysteria2 cuts a UDP message that does not fit one QUIC datagram into
// fragments, and every server does so for answers over about 1,170 bytes
// (its peer allows DATAGRAM frames of 1,200 bytes). The engine's outbound
// keeps each fragment it has read as a view of the one buffer it reads every
// datagram into, so the next fragment overwrites the earlier ones before
// they are joined: a large answer came back at its length with other bytes.
// Its TCP half is sound, so the engine's outbound keeps TCP and this one
// carries the UDP associations, over the engine's own QUIC connection and
// session, reassembling each message from bytes of its own.
//
// Requests keep to the protocol's DATAGRAM frames of at most 1,200 bytes
// whatever the server allows: the engine sent a message whole whenever its
// QUIC stack accepted it, up to the path's discovered size, and against a
// server allowing larger frames (sing-box) those of about 1,300 bytes and
// more were accepted yet never reached the server.
//
// The engine has no way to replace an outbound it registered, so the
// creator it registered for the Hysteria client's configuration is wrapped
// in its registry here, before any instance is made.

//go:linkname engineConfigCreators github.com/xtls/xray-core/common.typeCreatorRegistry
var engineConfigCreators map[reflect.Type]common.ConfigCreator

// hy2UDPMended tells whether the wrapper is in place; an engine that renamed
// its registry leaves it false (a test names that).
var hy2UDPMended bool

func init() {
	key := reflect.TypeOf((*hysteria.ClientConfig)(nil))
	engine, ok := engineConfigCreators[key]
	if !ok {
		// The engine's own outbound runs, with its large-datagram fault.
		commonlog.Record(&commonlog.GeneralMessage{
			Severity: commonlog.Severity_Warning,
			Content:  "Hysteria2: the engine's outbound registry was not found; its UDP path runs unmended",
		})
		return
	}
	engineConfigCreators[key] = func(ctx context.Context, config interface{}) (interface{}, error) {
		created, err := engine(ctx, config)
		if err != nil {
			return nil, err
		}
		inner, ok := created.(proxy.Outbound)
		if !ok {
			return created, nil
		}
		return newHy2Outbound(ctx, config.(*hysteria.ClientConfig), inner)
	}
	hy2UDPMended = true
}

// hy2Outbound is the engine's Hysteria2 outbound with UDP carried here.
type hy2Outbound struct {
	tcp    proxy.Outbound
	server net.Destination
	policy policy.Manager
}

func newHy2Outbound(ctx context.Context, config *hysteria.ClientConfig, inner proxy.Outbound) (*hy2Outbound, error) {
	server, err := protocol.NewServerSpecFromPB(config.Server)
	if err != nil {
		return nil, fmt.Errorf("Hysteria2 server: %w", err)
	}
	return &hy2Outbound{
		tcp:    inner,
		server: server.Destination,
		policy: core.MustFromContext(ctx).GetFeature(policy.ManagerType()).(policy.Manager),
	}, nil
}

// Process runs TCP through the engine and UDP here. Everything around the
// datagrams (naming, timeouts, the session over the shared connection) is as
// the engine does it.
func (o *hy2Outbound) Process(ctx context.Context, link *transport.Link, dialer internet.Dialer) error {
	outbounds := session.OutboundsFromContext(ctx)
	if len(outbounds) == 0 || outbounds[len(outbounds)-1].Target.Network != net.Network_UDP {
		return o.tcp.Process(ctx, link, dialer)
	}
	ob := outbounds[len(outbounds)-1]
	if !ob.Target.IsValid() {
		return errors.New("target not specified")
	}
	ob.Name = "hysteria"
	ob.CanSpliceCopy = 3
	target := ob.Target

	conn, err := dialer.Dial(hyctx.ContextWithRequireDatagram(ctx, true), o.server)
	if err != nil {
		return fmt.Errorf("Hysteria2: no UDP session with the server: %w", err)
	}
	defer conn.Close()
	if _, ok := stat.TryUnwrapStatsConn(conn).(*hytransport.InterUdpConn); !ok {
		return errors.New("Hysteria2: UDP needs the hysteria transport")
	}

	var detached context.CancelFunc
	var detachedCtx context.Context
	if session.TimeoutOnlyFromContext(ctx) {
		detachedCtx, detached = context.WithCancel(context.Background())
	}
	sp := o.policy.ForLevel(0)
	ctx, cancel := context.WithCancel(ctx)
	timer := signal.CancelAfterInactivity(ctx, func() {
		cancel()
		if detached != nil {
			detached()
		}
	}, sp.Timeouts.ConnectionIdle)
	if detachedCtx != nil {
		ctx = detachedCtx
	}

	request := func() error {
		defer timer.SetTimeout(sp.Timeouts.DownlinkOnly)
		w := &hy2UDPWriter{conn: conn, buf: make([]byte, hysteria.MaxUDPSize), addr: target.NetAddr()}
		if err := buf.Copy(link.Reader, w, buf.UpdateActivity(timer)); err != nil {
			return fmt.Errorf("Hysteria2: UDP request: %w", err)
		}
		return nil
	}
	response := func() error {
		defer timer.SetTimeout(sp.Timeouts.UplinkOnly)
		r := &hy2UDPReader{conn: conn, buf: make([]byte, hysteria.MaxUDPSize)}
		if err := buf.Copy(r, link.Writer, buf.UpdateActivity(timer)); err != nil {
			return fmt.Errorf("Hysteria2: UDP response: %w", err)
		}
		return nil
	}
	if err := task.Run(ctx, request, task.OnSuccess(response, task.Close(link.Writer))); err != nil {
		return fmt.Errorf("Hysteria2: connection ends: %w", err)
	}
	return nil
}

// hy2UDPWriter sends each datagram as one UDP message, or, when the QUIC
// connection says it is too large, as fragments that each fit.
type hy2UDPWriter struct {
	conn stat.Connection // writes one QUIC datagram, our session's id put in front
	buf  []byte
	addr string
}

func (w *hy2UDPWriter) WriteMultiBuffer(mb buf.MultiBuffer) error {
	defer buf.ReleaseMulti(mb)
	for _, b := range mb {
		addr := w.addr
		if b.UDP != nil {
			addr = b.UDP.NetAddr()
		}
		msg := &hysteria.UDPMessage{FragCount: 1, Addr: addr, Data: b.Bytes()}
		err := w.sendFragments(msg, maxDatagramPayload)
		var tooLarge *quic.DatagramTooLargeError
		if errors.As(err, &tooLarge) && int(tooLarge.MaxDatagramPayloadSize) < maxDatagramPayload {
			// The path is narrower still.
			err = w.sendFragments(msg, int(tooLarge.MaxDatagramPayloadSize))
		}
		if err != nil {
			return err
		}
	}
	return nil
}

// maxDatagramPayload is what one DATAGRAM frame of the protocol's largest,
// 1,200 bytes, carries after its type and length.
const maxDatagramPayload = 1200 - 3

// sendFragments sends msg whole when it fits maxSize, else as fragments
// that each do.
func (w *hy2UDPWriter) sendFragments(msg *hysteria.UDPMessage, maxSize int) error {
	if msg.Size() <= maxSize {
		return w.send(msg)
	}
	msg.PacketID = uint16(rand.IntN(0xFFFF)) + 1
	for _, frag := range fragments(msg, maxSize) {
		if err := w.send(&frag); err != nil {
			return err
		}
	}
	return nil
}

// send writes one message; one that does not fit the protocol's largest
// UDP message is dropped, as the protocol's own client does.
func (w *hy2UDPWriter) send(msg *hysteria.UDPMessage) error {
	n := msg.Serialize(w.buf)
	if n < 0 {
		return nil
	}
	_, err := w.conn.Write(w.buf[:n])
	return err
}

// fragments cuts msg into pieces of at most maxSize bytes each, headers
// included; none when not even a header fits (the message is dropped, as
// the protocol's own client does).
func fragments(msg *hysteria.UDPMessage, maxSize int) []hysteria.UDPMessage {
	if msg.Size() <= maxSize {
		return []hysteria.UDPMessage{*msg}
	}
	room := maxSize - msg.HeaderSize()
	if room <= 0 {
		return nil
	}
	count := (len(msg.Data) + room - 1) / room
	if count > 255 {
		return nil
	}
	frags := make([]hysteria.UDPMessage, 0, count)
	for off := 0; off < len(msg.Data); off += room {
		frag := *msg
		frag.FragID = uint8(len(frags))
		frag.FragCount = uint8(count)
		frag.Data = msg.Data[off:min(off+room, len(msg.Data))]
		frags = append(frags, frag)
	}
	return frags
}

// hy2UDPReader gives each UDP message of the session once it is whole.
type hy2UDPReader struct {
	conn   stat.Connection // reads one QUIC datagram of our session
	buf    []byte
	joiner hysteria.Defragger
}

func (r *hy2UDPReader) ReadMultiBuffer() (buf.MultiBuffer, error) {
	for {
		n, err := r.conn.Read(r.buf)
		if err != nil {
			return nil, err
		}
		msg, err := hysteria.ParseUDPMessage(r.buf[:n])
		if err != nil {
			continue
		}
		if msg.FragCount > 1 {
			// The joiner keeps fragments until the last one is in; the next
			// read reuses r.buf.
			msg.Data = append([]byte(nil), msg.Data...)
		}
		whole := r.joiner.Feed(msg)
		if whole == nil {
			continue
		}
		dest, err := net.ParseDestination("udp:" + whole.Addr)
		if err != nil {
			continue
		}
		if len(whole.Data) > buf.Size {
			continue // more than any client datagram the inbounds hand over
		}
		b := buf.New()
		b.Write(whole.Data)
		b.UDP = &dest
		return buf.MultiBuffer{b}, nil
	}
}

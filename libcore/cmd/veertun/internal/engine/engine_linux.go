//go:build linux

// Package engine carries the TUN device's traffic: a gVisor network stack on
// the device, TCP to the SOCKS5 inbound, UDP through an Xray instance.
package engine

import (
	"bytes"
	"context"
	"encoding/json"
	"fmt"
	"io"
	"log"
	"net/netip"
	"os"
	"sync"

	"github.com/vishvananda/netlink"
	"gvisor.dev/gvisor/pkg/buffer"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/checksum"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv4"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv6"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
	"gvisor.dev/gvisor/pkg/tcpip/transport/tcp"
	"gvisor.dev/gvisor/pkg/tcpip/transport/udp"
	"gvisor.dev/gvisor/pkg/waiter"

	xbuf "github.com/xtls/xray-core/common/buf"
	xnet "github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/protocol"
	"github.com/xtls/xray-core/common/session"
	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/features/routing"
	jsonconf "github.com/xtls/xray-core/infra/conf/serial"
	"github.com/xtls/xray-core/transport"

	_ "github.com/xtls/xray-core/app/dispatcher"
	_ "github.com/xtls/xray-core/app/log"
	_ "github.com/xtls/xray-core/app/policy"
	_ "github.com/xtls/xray-core/app/proxyman/inbound"
	_ "github.com/xtls/xray-core/app/proxyman/outbound"
	_ "github.com/xtls/xray-core/app/router"
	_ "github.com/xtls/xray-core/proxy/blackhole"
	_ "github.com/xtls/xray-core/proxy/socks"
	_ "github.com/xtls/xray-core/transport/internet/tagged/taggedimpl"
	_ "github.com/xtls/xray-core/transport/internet/tcp"
	_ "github.com/xtls/xray-core/transport/internet/udp"

	"orvelvpn/libcore/cmd/veertun/internal/config"
	"orvelvpn/libcore/cmd/veertun/internal/relay"
)

const nicID tcpip.NICID = 1

// Engine carries the TUN device's traffic: a gVisor network stack on the
// device ends every TCP connection and UDP flow the machine sends into it.
// TCP goes to the client's SOCKS5 inbound directly (package relay); UDP
// goes through an Xray instance whose only outbounds are that inbound's UDP
// relay and, without UDP relay, a blackhole.
type Engine struct {
	file       *os.File
	link       *tunLink
	stack      *stack.Stack
	instance   *core.Instance
	dispatcher routing.Dispatcher
	ctx        context.Context
	cancel     context.CancelFunc
	udp        *udpFlows
	socks      netip.AddrPort
}

func Start(cfg *config.Config) (*Engine, error) {
	e := &Engine{socks: netip.AddrPortFrom(cfg.SocksAddr, uint16(cfg.SocksPort))}
	e.ctx, e.cancel = context.WithCancel(context.Background())
	ok := false
	defer func() {
		if !ok {
			e.Close()
		}
	}()

	instance, err := outboundInstance(cfg)
	if err != nil {
		return nil, err
	}
	e.instance = instance
	if err := instance.Start(); err != nil {
		return nil, err
	}
	d, _ := instance.GetFeature(routing.DispatcherType()).(routing.Dispatcher)
	if d == nil {
		return nil, fmt.Errorf("the engine has no dispatcher")
	}
	e.dispatcher = d

	if e.file, err = openTun(cfg.Name); err != nil {
		return nil, fmt.Errorf("opening the device: %w", err)
	}
	link, err := netlink.LinkByName(cfg.Name)
	if err != nil {
		return nil, err
	}
	if err := netlink.LinkSetMTU(link, cfg.MTU); err != nil {
		return nil, fmt.Errorf("MTU: %w", err)
	}
	if e.link, err = newTunLink(e.file, uint32(cfg.MTU)); err != nil {
		return nil, err
	}
	if e.stack, err = newStack(e.link); err != nil {
		return nil, err
	}

	fwd := tcp.NewForwarder(e.stack, 0, 1024, func(r *tcp.ForwarderRequest) {
		go e.acceptTCP(r)
	})
	e.stack.SetTransportProtocolHandler(tcp.ProtocolNumber, fwd.HandlePacket)
	e.udp = &udpFlows{engine: e, flows: map[xnet.Destination]*udpFlow{}}
	e.stack.SetTransportProtocolHandler(udp.ProtocolNumber, e.udp.handlePacket)
	ok = true
	return e, nil
}

// outboundInstance is an Xray instance without inbounds: connections come
// from the stack straight to its dispatcher.
func outboundInstance(cfg *config.Config) (*core.Instance, error) {
	socks := map[string]any{
		"protocol": "socks", "tag": "proxy",
		"settings": map[string]any{"servers": []any{map[string]any{
			"address": cfg.SocksAddr.String(), "port": cfg.SocksPort,
		}}},
	}
	xc := map[string]any{
		"log":       map[string]any{"loglevel": "warning", "access": "none"},
		"outbounds": []any{socks, map[string]any{"protocol": "blackhole", "tag": "block"}},
	}
	if !cfg.UDP {
		xc["routing"] = map[string]any{"rules": []any{
			map[string]any{"type": "field", "network": "udp", "outboundTag": "block"},
		}}
	}
	text, err := json.Marshal(xc)
	if err != nil {
		return nil, err
	}
	decoded, err := jsonconf.DecodeJSONConfig(bytes.NewReader(text))
	if err != nil {
		return nil, err
	}
	built, err := decoded.Build()
	if err != nil {
		return nil, err
	}
	return core.New(built)
}

func newStack(link stack.LinkEndpoint) (*stack.Stack, error) {
	s := stack.New(stack.Options{
		NetworkProtocols:   []stack.NetworkProtocolFactory{ipv4.NewProtocol, ipv6.NewProtocol},
		TransportProtocols: []stack.TransportProtocolFactory{tcp.NewProtocol, udp.NewProtocol},
	})
	if err := s.CreateNIC(nicID, link); err != nil {
		return nil, fmt.Errorf("NIC: %v", err)
	}
	s.SetRouteTable([]tcpip.Route{
		{Destination: header.IPv4EmptySubnet, NIC: nicID},
		{Destination: header.IPv6EmptySubnet, NIC: nicID},
	})
	// Every destination is "local" to the stack: it answers for all of them.
	if err := s.SetSpoofing(nicID, true); err != nil {
		return nil, fmt.Errorf("spoofing: %v", err)
	}
	if err := s.SetPromiscuousMode(nicID, true); err != nil {
		return nil, fmt.Errorf("promiscuous mode: %v", err)
	}
	opts := []tcpip.SettableTransportProtocolOption{
		ptr(tcpip.TCPSACKEnabled(true)),
		ptr(tcpip.CongestionControlOption("cubic")),
		ptr(tcpip.TCPModerateReceiveBufferOption(true)),
		ptr(tcpip.TCPRecovery(0)),
		&tcpip.TCPReceiveBufferSizeRangeOption{Min: tcp.MinBufferSize, Default: tcp.DefaultReceiveBufferSize, Max: 8 << 20},
		&tcpip.TCPSendBufferSizeRangeOption{Min: tcp.MinBufferSize, Default: tcp.DefaultSendBufferSize, Max: 6 << 20},
	}
	for _, o := range opts {
		if err := s.SetTransportProtocolOption(tcp.ProtocolNumber, o); err != nil {
			return nil, fmt.Errorf("TCP option %T: %v", o, err)
		}
	}
	return s, nil
}

func ptr[T any](v T) *T { return &v }

// acceptTCP connects through the proxy first and only then answers the
// SYN, so that a destination the proxy cannot reach is refused with a reset
// rather than accepted and dropped.
func (e *Engine) acceptTCP(r *tcp.ForwarderRequest) {
	id := r.ID()
	addr, _ := netip.AddrFromSlice(id.LocalAddress.AsSlice())
	dst := netip.AddrPortFrom(addr, id.LocalPort)
	proxy, err := relay.Connect(e.ctx, e.socks, dst)
	if err != nil {
		log.Printf("TCP through the SOCKS5 inbound: %v", err)
		r.Complete(true)
		return
	}
	var wq waiter.Queue
	ep, tcpErr := r.CreateEndpoint(&wq)
	if tcpErr != nil {
		proxy.Close()
		r.Complete(true)
		return
	}
	r.Complete(false)
	ep.SocketOptions().SetKeepAlive(false)
	relay.TCP(e.ctx, ep, &wq, proxy)
}

// dispatch hands one flow to the engine and waits until it ends.
func (e *Engine) dispatch(conn io.Closer, src, dst xnet.Destination, link *transport.Link) {
	defer conn.Close()
	ctx, cancel := context.WithCancel(e.ctx)
	defer cancel()
	ctx = session.ContextWithInbound(ctx, &session.Inbound{
		Name:          "tun",
		Tag:           "tun",
		CanSpliceCopy: 3,
		Source:        src,
		User:          &protocol.MemoryUser{},
	})
	if err := e.dispatcher.DispatchLink(ctx, dst, link); err != nil {
		log.Printf("%s %v: %v", dst.Network, dst.NetAddr(), err)
	}
}

func (e *Engine) Close() {
	if e.cancel != nil {
		e.cancel()
	}
	// Closing the device ends the read loop; the stack then waits for it.
	if e.link != nil {
		e.link.Close()
	} else if e.file != nil {
		e.file.Close()
	}
	if e.stack != nil {
		e.stack.Close()
		e.stack.Wait()
	}
	if e.instance != nil {
		if err := e.instance.Close(); err != nil {
			log.Printf("closing the engine: %v", err)
		}
	}
}

// writeUDP sends one datagram back into the device from src to dst.
func (e *Engine) writeUDP(payload []byte, src, dst xnet.Destination) error {
	srcIP := tcpip.AddrFromSlice(src.Address.IP())
	dstIP := tcpip.AddrFromSlice(dst.Address.IP())
	if srcIP.Len() != dstIP.Len() {
		return fmt.Errorf("address families differ")
	}
	length := header.UDPMinimumSize + len(payload)
	v4 := srcIP.Len() == 4
	ipLen, proto := header.IPv6MinimumSize, header.IPv6ProtocolNumber
	if v4 {
		ipLen, proto = header.IPv4MinimumSize, header.IPv4ProtocolNumber
	}
	if ipLen+length > 0xffff {
		return fmt.Errorf("datagram too large")
	}
	pkt := make([]byte, ipLen+length)
	u := header.UDP(pkt[ipLen:])
	u.Encode(&header.UDPFields{SrcPort: uint16(src.Port), DstPort: uint16(dst.Port), Length: uint16(length)})
	copy(u.Payload(), payload)
	sum := header.PseudoHeaderChecksum(header.UDPProtocolNumber, srcIP, dstIP, uint16(length))
	u.SetChecksum(^u.CalculateChecksum(checksum.Checksum(payload, sum)))
	if v4 {
		ip := header.IPv4(pkt)
		ip.Encode(&header.IPv4Fields{
			TotalLength: uint16(len(pkt)), TTL: 64, Protocol: uint8(header.UDPProtocolNumber),
			SrcAddr: srcIP, DstAddr: dstIP,
		})
		ip.SetChecksum(^ip.CalculateChecksum())
	} else {
		header.IPv6(pkt).Encode(&header.IPv6Fields{
			PayloadLength: uint16(length), TransportProtocol: header.UDPProtocolNumber,
			HopLimit: 64, SrcAddr: srcIP, DstAddr: dstIP,
		})
	}
	if err := e.stack.WriteRawPacket(nicID, proto, buffer.MakeWithData(pkt)); err != nil {
		return fmt.Errorf("%v", err)
	}
	return nil
}

// udpFlows keeps one flow per source address and port: every datagram from
// it goes through the same relay, each to its own destination, and answers
// come back from whichever address sent them.
type udpFlows struct {
	engine *Engine
	mu     sync.Mutex
	flows  map[xnet.Destination]*udpFlow
}

type udpDatagram struct {
	data []byte
	dst  xnet.Destination
}

type udpFlow struct {
	flows  *udpFlows
	src    xnet.Destination
	first  xnet.Destination
	egress chan udpDatagram
	once   sync.Once
}

func (u *udpFlows) handlePacket(id stack.TransportEndpointID, pkt *stack.PacketBuffer) bool {
	data := pkt.Data().AsRange().ToSlice()
	src := xnet.UDPDestination(xnet.IPAddress(id.RemoteAddress.AsSlice()), xnet.Port(id.RemotePort))
	dst := xnet.UDPDestination(xnet.IPAddress(id.LocalAddress.AsSlice()), xnet.Port(id.LocalPort))
	u.mu.Lock()
	f := u.flows[src]
	if f == nil {
		f = &udpFlow{flows: u, src: src, first: dst, egress: make(chan udpDatagram, 64)}
		u.flows[src] = f
		go u.engine.dispatch(f, src, dst, &transport.Link{Reader: f, Writer: f})
	}
	// Under pressure a datagram is dropped, as the network would.
	select {
	case f.egress <- udpDatagram{data: data, dst: dst}:
	default:
	}
	u.mu.Unlock()
	return true
}

// ReadMultiBuffer gives the engine the next datagram with its destination.
func (f *udpFlow) ReadMultiBuffer() (xbuf.MultiBuffer, error) {
	d, ok := <-f.egress
	if !ok {
		return nil, io.EOF
	}
	b := xbuf.New()
	if len(d.data) > xbuf.Size {
		b.Release()
		b = xbuf.NewWithSize(int32(len(d.data)))
	}
	if _, err := b.Write(d.data); err != nil {
		b.Release()
		return nil, err
	}
	dst := d.dst
	b.UDP = &dst
	return xbuf.MultiBuffer{b}, nil
}

// WriteMultiBuffer sends the answers back to the flow's source.
func (f *udpFlow) WriteMultiBuffer(mb xbuf.MultiBuffer) error {
	defer xbuf.ReleaseMulti(mb)
	for _, b := range mb {
		from := f.first
		if b.UDP != nil {
			from = *b.UDP
		}
		if from.Address.Family() != f.src.Address.Family() {
			continue
		}
		// A datagram that cannot be written is lost, as UDP allows.
		_ = f.flows.engine.writeUDP(b.Bytes(), from, f.src)
	}
	return nil
}

func (f *udpFlow) Close() error {
	f.once.Do(func() {
		f.flows.mu.Lock()
		delete(f.flows.flows, f.src)
		close(f.egress)
		f.flows.mu.Unlock()
	})
	return nil
}

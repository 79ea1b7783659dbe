//go:build linux

package engine

import (
	"context"
	"errors"
	"net"
	"net/netip"

	xnet "github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/transport/internet"
)

// relayDialer is the system dialer of the engine's Xray instance. Its UDP
// sockets (the SOCKS5 relay's datagrams) are bound to loopback when the
// relay is on loopback, and connected to the relay's address: the kernel
// then hands them only what the relay sent. The engine's own default binds
// them to every address unconnected, so any host that can reach the port (a
// LAN host, another local user) could put datagrams into a flow that an
// application in the tunnel takes as its server's answer.
type relayDialer struct {
	internet.DefaultSystemDialer
}

func (d *relayDialer) Dial(ctx context.Context, src xnet.Address, dest xnet.Destination, sockopt *internet.SocketConfig) (net.Conn, error) {
	if dest.Network != xnet.Network_UDP {
		return d.DefaultSystemDialer.Dial(ctx, src, dest, sockopt)
	}
	if !dest.Address.Family().IsIP() {
		return nil, errors.New("the SOCKS5 relay's UDP address is not an IP address")
	}
	to, ok := netip.AddrFromSlice(dest.Address.IP())
	if !ok {
		return nil, errors.New("the SOCKS5 relay's UDP address is not an IP address")
	}
	to = to.Unmap()
	raddr := net.UDPAddrFromAddrPort(netip.AddrPortFrom(to, uint16(dest.Port)))
	var laddr *net.UDPAddr
	if to.IsLoopback() {
		from := netip.MustParseAddr("127.0.0.1")
		if to.Is6() {
			from = netip.IPv6Loopback()
		}
		laddr = net.UDPAddrFromAddrPort(netip.AddrPortFrom(from, 0))
	}
	return net.DialUDP("udp", laddr, raddr)
}

func (d *relayDialer) DestIpAddress() net.IP { return nil }

func init() {
	internet.UseAlternativeSystemDialer(&relayDialer{})
}

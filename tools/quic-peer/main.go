// quic-peer is a test-only server for the client's QUIC outbounds: a
// Hysteria (version 1) or TUIC (version 5) server built on sing-quic, which
// forwards each TCP request and UDP session it accepts to the address the
// client asked for.
//
// It makes its own self-signed certificate for -name and prints one line
// "ready <certificate SHA-256 in hex>" once it listens, so a test can pin it.
package main

import (
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/hex"
	"flag"
	"fmt"
	"io"
	"log"
	"math/big"
	"net"
	"os"
	"os/signal"
	"strconv"
	"strings"
	"sync"
	"syscall"
	"time"

	"github.com/sagernet/sing-quic/hysteria"
	"github.com/sagernet/sing-quic/tuic"
	"github.com/sagernet/sing/common/buf"
	"github.com/sagernet/sing/common/logger"
	M "github.com/sagernet/sing/common/metadata"
	N "github.com/sagernet/sing/common/network"
	aTLS "github.com/sagernet/sing/common/tls"
)

func main() {
	proto := flag.String("proto", "hysteria", "protocol: hysteria or tuic")
	listen := flag.String("listen", "127.0.0.1:0", "UDP address; HOST:FIRST-LAST listens on a port range (port hopping)")
	name := flag.String("name", "peer.test", "the certificate's server name")
	password := flag.String("auth", "secret", "the accepted password")
	obfs := flag.String("obfs", "", "xplus obfuscation password")
	up := flag.Uint64("up", 100, "server send rate, Mbps")
	down := flag.Uint64("down", 100, "server receive rate, Mbps")
	alpn := flag.String("alpn", "", "ALPN (default: the protocol's own)")
	userID := flag.String("uuid", "b831381d-6324-4d53-ad4f-8cda48b30811", "tuic: the accepted user id")
	congestionName := flag.String("congestion", "bbr", "tuic: the server's congestion control")
	client := flag.String("client", "", "run as a client of this server instead (benchmarks)")
	pin := flag.String("pin", "", "client: the server certificate's SHA-256")
	target := flag.String("target", "", "client: the digest server")
	size := flag.Int64("bytes", 64<<20, "client: bytes each way")
	flag.Parse()
	if *client != "" {
		if err := runClient(*proto, *client, *pin, *name, *password, *userID, *target, *up, *size); err != nil {
			log.Fatal(err)
		}
		return
	}

	cert, certPin, err := selfSigned(*name)
	if err != nil {
		log.Fatal(err)
	}
	tlsConfig := &tls.Config{Certificates: []tls.Certificate{cert}, MinVersion: tls.VersionTLS13}
	if *alpn != "" {
		tlsConfig.NextProtos = strings.Split(*alpn, ",")
	}
	conn, addrs, err := listenPackets(*listen)
	if err != nil {
		log.Fatal(err)
	}
	ctx := context.Background()
	switch *proto {
	case "hysteria":
		service, err := hysteria.NewService[string](hysteria.ServiceOptions{
			Context:       ctx,
			Logger:        logger.NOP(),
			SendBPS:       *up * 125000,
			ReceiveBPS:    *down * 125000,
			XPlusPassword: *obfs,
			TLSConfig:     &serverTLS{config: tlsConfig},
			UDPTimeout:    time.Minute,
			Handler:       forwarder{},
		})
		if err != nil {
			log.Fatal(err)
		}
		service.UpdateUsers([]string{"user"}, []string{*password})
		if err := service.Start(conn); err != nil {
			log.Fatal(err)
		}
	case "tuic":
		if len(tlsConfig.NextProtos) == 0 {
			tlsConfig.NextProtos = []string{"h3"}
		}
		service, err := tuic.NewService[string](tuic.ServiceOptions{
			Context:           ctx,
			Logger:            logger.NOP(),
			TLSConfig:         &serverTLS{config: tlsConfig},
			CongestionControl: *congestionName,
			AuthTimeout:       3 * time.Second,
			Heartbeat:         10 * time.Second,
			UDPTimeout:        time.Minute,
			Handler:           forwarder{},
		})
		if err != nil {
			log.Fatal(err)
		}
		id, err := parseUUID(*userID)
		if err != nil {
			log.Fatal(err)
		}
		service.UpdateUsers([]string{"user"}, [][16]byte{id}, []string{*password})
		if err := service.Start(conn); err != nil {
			log.Fatal(err)
		}
	default:
		log.Fatalf("unknown protocol %q", *proto)
	}
	fmt.Printf("ready %s %s\n", certPin, strings.Join(addrs, ","))
	sig := make(chan os.Signal, 1)
	signal.Notify(sig, syscall.SIGTERM, os.Interrupt)
	<-sig
}

func selfSigned(name string) (tls.Certificate, string, error) {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	template := &x509.Certificate{
		SerialNumber: big.NewInt(time.Now().UnixNano()),
		Subject:      pkix.Name{CommonName: name},
		DNSNames:     []string{name},
		NotBefore:    time.Now().Add(-time.Hour),
		NotAfter:     time.Now().Add(24 * time.Hour),
		KeyUsage:     x509.KeyUsageDigitalSignature,
		ExtKeyUsage:  []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth},
	}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	sum := sha256.Sum256(der)
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}, hex.EncodeToString(sum[:]), nil
}

// serverTLS gives sing-quic the standard library's configuration.
type serverTLS struct{ config *tls.Config }

func (c *serverTLS) ServerName() string                 { return c.config.ServerName }
func (c *serverTLS) SetServerName(name string)          { c.config.ServerName = name }
func (c *serverTLS) NextProtos() []string               { return c.config.NextProtos }
func (c *serverTLS) SetNextProtos(p []string)           { c.config.NextProtos = p }
func (c *serverTLS) HandshakeTimeout() time.Duration    { return 0 }
func (c *serverTLS) SetHandshakeTimeout(time.Duration)  {}
func (c *serverTLS) STDConfig() (*tls.Config, error)    { return c.config, nil }
func (c *serverTLS) Client(net.Conn) (aTLS.Conn, error) { return nil, os.ErrInvalid }
func (c *serverTLS) Clone() aTLS.Config                 { return &serverTLS{config: c.config.Clone()} }
func (c *serverTLS) Start() error                       { return nil }
func (c *serverTLS) Close() error                       { return nil }
func (c *serverTLS) Server(net.Conn) (aTLS.Conn, error) { return nil, os.ErrInvalid }

// forwarder carries each accepted request to its destination.
type forwarder struct{}

// The service may pass a nil close callback.
func done(onClose N.CloseHandlerFunc, err error) {
	if onClose != nil {
		onClose(err)
	}
}

func (forwarder) NewConnectionEx(ctx context.Context, conn net.Conn, source, destination M.Socksaddr, onClose N.CloseHandlerFunc) {
	go func() {
		defer conn.Close()
		target, err := net.DialTimeout("tcp", destination.String(), 5*time.Second)
		if err != nil {
			if h, ok := conn.(N.HandshakeFailure); ok {
				h.HandshakeFailure(err)
			}
			done(onClose, err)
			return
		}
		defer target.Close()
		if h, ok := conn.(N.HandshakeSuccess); ok {
			if err := h.HandshakeSuccess(); err != nil {
				done(onClose, err)
				return
			}
		}
		var wg sync.WaitGroup
		wg.Add(1)
		go func() {
			defer wg.Done()
			io.Copy(target, conn)
			if tc, ok := target.(*net.TCPConn); ok {
				tc.CloseWrite()
			}
		}()
		io.Copy(conn, target)
		conn.Close()
		wg.Wait()
		done(onClose, nil)
	}()
}

func (forwarder) NewPacketConnectionEx(ctx context.Context, conn N.PacketConn, source, destination M.Socksaddr, onClose N.CloseHandlerFunc) {
	udp, err := net.ListenUDP("udp", nil)
	if err != nil {
		conn.Close()
		done(onClose, err)
		return
	}
	go func() {
		defer udp.Close()
		defer conn.Close()
		go func() {
			b := make([]byte, 65535)
			for {
				n, from, err := udp.ReadFromUDPAddrPort(b)
				if err != nil {
					return
				}
				if conn.WritePacket(buf.As(append([]byte(nil), b[:n]...)), M.SocksaddrFromNetIP(from)) != nil {
					return
				}
			}
		}()
		for {
			b := buf.NewSize(65535)
			dest, err := conn.ReadPacket(b)
			if err != nil {
				b.Release()
				done(onClose, err)
				return
			}
			addr, err := net.ResolveUDPAddr("udp", dest.String())
			if err == nil {
				udp.WriteToUDP(b.Bytes(), addr)
			}
			b.Release()
		}
	}()
}

// listenPackets opens one UDP socket, or one per port of a range, read and
// written as a single packet connection: what a port-hopping server does
// with a redirect rule.
func listenPackets(address string) (net.PacketConn, []string, error) {
	host, ports, err := net.SplitHostPort(address)
	if err != nil {
		return nil, nil, err
	}
	first, last := ports, ports
	if i := strings.IndexByte(ports, '-'); i > 0 {
		first, last = ports[:i], ports[i+1:]
	}
	lo, err1 := strconv.Atoi(first)
	hi, err2 := strconv.Atoi(last)
	if err1 != nil || err2 != nil || hi < lo {
		return nil, nil, fmt.Errorf("bad port range %q", ports)
	}
	m := &multiConn{in: make(chan packet, 256), closed: make(chan struct{})}
	var addrs []string
	for p := lo; p <= hi; p++ {
		c, err := net.ListenPacket("udp", net.JoinHostPort(host, strconv.Itoa(p)))
		if err != nil {
			return nil, nil, err
		}
		m.conns = append(m.conns, c)
		addrs = append(addrs, c.LocalAddr().String())
	}
	if len(m.conns) == 1 {
		return m.conns[0], addrs, nil
	}
	m.route = map[string]net.PacketConn{}
	for _, c := range m.conns {
		go m.read(c)
	}
	return m, addrs, nil
}

type packet struct {
	data []byte
	from net.Addr
}

type multiConn struct {
	conns  []net.PacketConn
	in     chan packet
	mu     sync.Mutex
	route  map[string]net.PacketConn
	closed chan struct{}
	once   sync.Once
}

func (m *multiConn) read(c net.PacketConn) {
	b := make([]byte, 65535)
	for {
		n, from, err := c.ReadFrom(b)
		if err != nil {
			return
		}
		m.mu.Lock()
		if m.route[from.String()] != c {
			// The tests read this to see the client hop.
			fmt.Fprintf(os.Stderr, "packets on %s\n", c.LocalAddr())
		}
		m.route[from.String()] = c
		m.mu.Unlock()
		select {
		case m.in <- packet{append([]byte(nil), b[:n]...), from}:
		case <-m.closed:
			return
		}
	}
}

func (m *multiConn) ReadFrom(p []byte) (int, net.Addr, error) {
	select {
	case pk := <-m.in:
		return copy(p, pk.data), pk.from, nil
	case <-m.closed:
		return 0, nil, net.ErrClosed
	}
}

func (m *multiConn) WriteTo(p []byte, addr net.Addr) (int, error) {
	m.mu.Lock()
	c := m.route[addr.String()]
	m.mu.Unlock()
	if c == nil {
		c = m.conns[0]
	}
	return c.WriteTo(p, addr)
}

func (m *multiConn) Close() error {
	m.once.Do(func() {
		close(m.closed)
		for _, c := range m.conns {
			c.Close()
		}
	})
	return nil
}

func (m *multiConn) LocalAddr() net.Addr                { return m.conns[0].LocalAddr() }
func (m *multiConn) SetDeadline(t time.Time) error      { return nil }
func (m *multiConn) SetReadDeadline(t time.Time) error  { return nil }
func (m *multiConn) SetWriteDeadline(t time.Time) error { return nil }

func parseUUID(text string) ([16]byte, error) {
	var id [16]byte
	b, err := hex.DecodeString(strings.ReplaceAll(text, "-", ""))
	if err != nil || len(b) != 16 {
		return id, fmt.Errorf("bad uuid %q", text)
	}
	copy(id[:], b)
	return id, nil
}

package main

import (
	"context"
	"crypto/tls"
	"fmt"
	"io"
	"net"
	"os"
	"time"

	"github.com/sagernet/sing-quic/hysteria2"
	"github.com/sagernet/sing/common/buf"

	M "github.com/sagernet/sing/common/metadata"
	N "github.com/sagernet/sing/common/network"
	aTLS "github.com/sagernet/sing/common/tls"
)

// sing-box's Hysteria2 inbound is sing-quic's service behind sing-box's
// router; here the service hands its connections to a direct relay.

func init() {
	implementations["sing-box"] = startSingQuic
}

func startSingQuic(conn net.PacketConn, cert tls.Certificate, password string) (server, error) {
	service, err := hysteria2.NewService[string](hysteria2.ServiceOptions{
		Context:   context.Background(),
		Logger:    stderrLogger{},
		TLSConfig: &stdServerConfig{config: &tls.Config{Certificates: []tls.Certificate{cert}}},
		Handler:   directHandler{},
		// sing-box's default; without one every session ends at once.
		UDPTimeout: 5 * time.Minute,
	})
	if err != nil {
		return nil, err
	}
	service.UpdateUsers([]string{"user"}, []string{password})
	if err := service.Start(conn); err != nil {
		return nil, err
	}
	return service, nil
}

// stdServerConfig is the standard library's TLS in the form sing-quic takes.
type stdServerConfig struct {
	config *tls.Config
}

func (c *stdServerConfig) ServerName() string                  { return c.config.ServerName }
func (c *stdServerConfig) SetServerName(name string)           { c.config.ServerName = name }
func (c *stdServerConfig) NextProtos() []string                { return c.config.NextProtos }
func (c *stdServerConfig) SetNextProtos(protos []string)       { c.config.NextProtos = protos }
func (c *stdServerConfig) HandshakeTimeout() time.Duration     { return 0 }
func (c *stdServerConfig) SetHandshakeTimeout(time.Duration)   {}
func (c *stdServerConfig) STDConfig() (*aTLS.STDConfig, error) { return c.config, nil }
func (c *stdServerConfig) Start() error                        { return nil }
func (c *stdServerConfig) Close() error                        { return nil }
func (c *stdServerConfig) Clone() aTLS.Config {
	return &stdServerConfig{config: c.config.Clone()}
}

func (c *stdServerConfig) Client(conn net.Conn) (aTLS.Conn, error) {
	return stdConn{tls.Client(conn, c.config)}, nil
}

func (c *stdServerConfig) Server(conn net.Conn) (aTLS.Conn, error) {
	return stdConn{tls.Server(conn, c.config)}, nil
}

type stdConn struct{ *tls.Conn }

func (c stdConn) ConnectionState() aTLS.ConnectionState { return c.Conn.ConnectionState() }

// directHandler connects every request to its destination itself.
type directHandler struct{}

func (directHandler) NewConnectionEx(_ context.Context, conn net.Conn, _, destination M.Socksaddr, onClose N.CloseHandlerFunc) {
	defer conn.Close()
	remote, err := net.DialTimeout("tcp", destination.String(), 5*time.Second)
	if err != nil {
		closed(onClose, err)
		return
	}
	defer remote.Close()
	go io.Copy(remote, conn)
	_, err = io.Copy(conn, remote)
	closed(onClose, err)
}

func (directHandler) NewPacketConnectionEx(_ context.Context, conn N.PacketConn, _, _ M.Socksaddr, onClose N.CloseHandlerFunc) {
	defer conn.Close()
	socket, err := net.ListenUDP("udp", nil)
	if err != nil {
		closed(onClose, err)
		return
	}
	defer socket.Close()
	go func() {
		b := make([]byte, 65536)
		for {
			n, from, err := socket.ReadFromUDP(b)
			if err != nil {
				return
			}
			if conn.WritePacket(buf.As(append([]byte(nil), b[:n]...)), M.SocksaddrFromNet(from)) != nil {
				return
			}
		}
	}()
	for {
		packet := buf.NewPacket()
		destination, err := conn.ReadPacket(packet)
		if err != nil {
			packet.Release()
			closed(onClose, err)
			return
		}
		to, err := net.ResolveUDPAddr("udp", destination.String())
		if err == nil {
			socket.WriteToUDP(packet.Bytes(), to)
		}
		packet.Release()
	}
}

// closed tells the service the connection ended, when it asked to be told.
func closed(onClose N.CloseHandlerFunc, err error) {
	if onClose != nil {
		onClose(err)
	}
}

// stderrLogger writes the service's messages to standard error (the test
// shows them when a peer fails).
type stderrLogger struct{}

func (stderrLogger) log(level string, args []any) {
	fmt.Fprintln(os.Stderr, append([]any{"sing-box " + level + ":"}, args...)...)
}
func (l stderrLogger) Trace(args ...any) {}
func (l stderrLogger) Debug(args ...any) { l.log("debug", args) }
func (l stderrLogger) Info(args ...any)  { l.log("info", args) }
func (l stderrLogger) Warn(args ...any)  { l.log("warn", args) }
func (l stderrLogger) Error(args ...any) { l.log("error", args) }
func (l stderrLogger) Fatal(args ...any) { l.log("fatal", args) }
func (l stderrLogger) Panic(args ...any) { l.log("panic", args) }

package main

import (
	"crypto/tls"
	"fmt"
	"io"
	"net"
	"time"

	hyclient "github.com/apernet/hysteria/core/v2/client"
	hyserver "github.com/apernet/hysteria/core/v2/server"
)

type passwordAuth string

func (p passwordAuth) Authenticate(_ net.Addr, auth string, _ uint64) (bool, string) {
	return auth == string(p), "user"
}

func startOfficial(conn net.PacketConn, cert tls.Certificate, password string) (server, error) {
	srv, err := hyserver.NewServer(&hyserver.Config{
		TLSConfig:     hyserver.TLSConfig{Certificates: []tls.Certificate{cert}},
		Conn:          conn,
		Authenticator: passwordAuth(password),
	})
	if err != nil {
		return nil, err
	}
	go srv.Serve()
	return srv, nil
}

// officialClientEcho sends one datagram of each size through a Hysteria2
// server with the protocol's own client, each in a session of its own.
func officialClientEcho(serverAddr, pin, password, target string, sizes []int, out io.Writer) error {
	addr, err := net.ResolveUDPAddr("udp", serverAddr)
	if err != nil {
		return err
	}
	c, _, err := hyclient.NewClient(&hyclient.Config{
		ServerAddr: addr,
		Auth:       password,
		TLSConfig: hyclient.TLSConfig{
			ServerName:            serverName,
			InsecureSkipVerify:    true, // the pin below is the check
			VerifyPeerCertificate: pinned(pin),
		},
	})
	if err != nil {
		return fmt.Errorf("connect: %w", err)
	}
	defer c.Close()
	for _, size := range sizes {
		got, err := echoOnce(c, target, size)
		reportEcho(out, size, got, err)
	}
	return nil
}

func echoOnce(c hyclient.Client, target string, size int) ([]byte, error) {
	u, err := c.UDP()
	if err != nil {
		return nil, err
	}
	defer u.Close()
	if err := u.Send(pattern(size), target); err != nil {
		return nil, err
	}
	type answer struct {
		data []byte
		err  error
	}
	done := make(chan answer, 1)
	go func() {
		data, _, err := u.Receive()
		done <- answer{data, err}
	}()
	select {
	case a := <-done:
		return a.data, a.err
	case <-time.After(3 * time.Second):
		return nil, fmt.Errorf("no answer within 3 s")
	}
}

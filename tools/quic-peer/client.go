package main

import (
	"bytes"
	"context"
	"crypto/sha256"
	"crypto/tls"
	"crypto/x509"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	"math/rand"
	"net"
	"time"

	"github.com/sagernet/sing-quic/hysteria"
	"github.com/sagernet/sing-quic/tuic"
	"github.com/sagernet/sing/common/logger"
	M "github.com/sagernet/sing/common/metadata"
	N "github.com/sagernet/sing/common/network"
)

// runClient is the benchmark's other path: sing-quic's own Hysteria or TUIC
// client
// moving n bytes each way through server to the test's digest server at
// target ('d' seed n: send n bytes; 'u' n: read n bytes, answer their
// SHA-256). It prints "download <seconds>" and "upload <seconds>".
func runClient(proto, server, pin, name, password, userID, target string, rateMbps uint64, n int64) error {
	want, err := hex.DecodeString(pin)
	if err != nil {
		return err
	}
	tlsConfig := &tls.Config{
		ServerName:         name,
		InsecureSkipVerify: true, // the pin below is the check
		VerifyPeerCertificate: func(raw [][]byte, _ [][]*x509.Certificate) error {
			if len(raw) == 0 {
				return errors.New("no certificate")
			}
			if sum := sha256.Sum256(raw[0]); !bytes.Equal(sum[:], want) {
				return errors.New("certificate does not match the pin")
			}
			return nil
		},
	}
	ctx := context.Background()
	var client interface {
		DialConn(context.Context, M.Socksaddr) (net.Conn, error)
		CloseWithError(error) error
	}
	if proto == "tuic" {
		tlsConfig.NextProtos = []string{"h3"}
		id, err := parseUUID(userID)
		if err != nil {
			return err
		}
		client, err = tuic.NewClient(tuic.ClientOptions{
			Context:           ctx,
			Dialer:            N.SystemDialer,
			ServerAddress:     M.ParseSocksaddr(server),
			TLSConfig:         &serverTLS{config: tlsConfig},
			UUID:              id,
			Password:          password,
			CongestionControl: "bbr",
			Heartbeat:         10 * time.Second,
		})
		if err != nil {
			return err
		}
	} else {
		client, err = hysteria.NewClient(hysteria.ClientOptions{
			Context:       ctx,
			Dialer:        N.SystemDialer,
			Logger:        logger.NOP(),
			ServerAddress: M.ParseSocksaddr(server),
			SendBPS:       rateMbps * 125000,
			ReceiveBPS:    rateMbps * 125000,
			Password:      password,
			TLSConfig:     &serverTLS{config: tlsConfig},
		})
		if err != nil {
			return err
		}
	}
	defer client.CloseWithError(nil)
	dest := M.ParseSocksaddr(target)

	conn, err := client.DialConn(ctx, dest)
	if err != nil {
		return err
	}
	begin := time.Now()
	fmt.Fprintf(conn, "d%08x%08x", 7, n)
	got, err := io.Copy(io.Discard, conn)
	conn.Close()
	if got != n {
		return fmt.Errorf("download: %d of %d bytes: %v", got, n, err)
	}
	fmt.Printf("download %.3f\n", time.Since(begin).Seconds())

	conn, err = client.DialConn(ctx, dest)
	if err != nil {
		return err
	}
	begin = time.Now()
	go func() {
		fmt.Fprintf(conn, "u%08x", n)
		io.Copy(conn, io.LimitReader(rand.New(rand.NewSource(7)), n))
	}()
	answer := make([]byte, 64)
	if _, err := io.ReadFull(conn, answer); err != nil {
		return fmt.Errorf("upload: %v", err)
	}
	conn.Close()
	fmt.Printf("upload %.3f\n", time.Since(begin).Seconds())
	return nil
}

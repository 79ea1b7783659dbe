// Command hy2-peer is a Hysteria2 server for tests, on loopback: the protocol's
// own server library (-impl official) or sing-box's (sing-quic, -impl
// sing-box), with a fresh self-signed certificate.
// It prints one JSON line, {"port":N,"pin":"<certificate SHA-256, hex>"},
// once it listens, and serves until its standard input closes or it is
// killed.
//
// "hy2-peer client" is the protocol's own client, the reference the tests
// hold a client against: it sends datagrams of the given sizes to a UDP
// echo through the server, one session each, and prints a line per size
// telling whether the same bytes came back.
package main

import (
	"bytes"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/hex"
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"io"
	"math/big"
	"net"
	"os"
	"strconv"
	"strings"
	"time"
)

// serverName is the name in the certificate; clients pin the certificate,
// so the name only has to agree with what they send.
const serverName = "hy2.test"

// A server is one implementation listening on a loopback UDP socket.
type server interface {
	Close() error
}

var implementations = map[string]func(conn net.PacketConn, cert tls.Certificate, password string) (server, error){
	"official": startOfficial,
}

func main() {
	if len(os.Args) > 1 && os.Args[1] == "client" {
		if err := runClient(os.Args[2:]); err != nil {
			fmt.Fprintln(os.Stderr, "hy2-peer client:", err)
			os.Exit(1)
		}
		return
	}
	impl := flag.String("impl", "official", "server implementation: "+strings.Join(implNames(), ", "))
	password := flag.String("password", "", "the password clients authenticate with")
	flag.Parse()
	if err := serve(*impl, *password); err != nil {
		fmt.Fprintln(os.Stderr, "hy2-peer:", err)
		os.Exit(1)
	}
}

func implNames() []string {
	var names []string
	for name := range implementations {
		names = append(names, name)
	}
	return names
}

func serve(impl, password string) error {
	start, ok := implementations[impl]
	if !ok {
		return fmt.Errorf("no implementation %q (have %s)", impl, strings.Join(implNames(), ", "))
	}
	if password == "" {
		return errors.New("-password is required")
	}
	cert, pin, err := selfSigned()
	if err != nil {
		return err
	}
	conn, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		return err
	}
	srv, err := start(conn, cert, password)
	if err != nil {
		conn.Close()
		return err
	}
	defer srv.Close()
	line, _ := json.Marshal(map[string]interface{}{"port": conn.LocalAddr().(*net.UDPAddr).Port, "pin": pin})
	fmt.Println(string(line))
	// The parent holds our standard input; when it goes away, so do we.
	io.Copy(io.Discard, os.Stdin)
	return nil
}

// selfSigned makes a certificate for serverName and gives its SHA-256 in hex.
func selfSigned() (tls.Certificate, string, error) {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return tls.Certificate{}, "", err
	}
	template := &x509.Certificate{
		SerialNumber: big.NewInt(1),
		Subject:      pkix.Name{CommonName: serverName},
		DNSNames:     []string{serverName},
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

// pinned accepts exactly the certificate whose SHA-256 is pin.
func pinned(pin string) func([][]byte, [][]*x509.Certificate) error {
	return func(raw [][]byte, _ [][]*x509.Certificate) error {
		if len(raw) > 0 {
			sum := sha256.Sum256(raw[0])
			if hex.EncodeToString(sum[:]) == pin {
				return nil
			}
		}
		return errors.New("the server's certificate is not the pinned one")
	}
}

func runClient(args []string) error {
	flags := flag.NewFlagSet("client", flag.ContinueOnError)
	serverAddr := flags.String("server", "", "the server's address, host:port")
	pin := flags.String("pin", "", "the server certificate's SHA-256, hex")
	password := flags.String("password", "", "the password")
	target := flags.String("target", "", "the UDP echo's address, host:port")
	sizes := flags.String("sizes", "1000,1200,1300,1400,3000", "datagram sizes, comma-separated")
	if err := flags.Parse(args); err != nil {
		return err
	}
	var list []int
	for _, s := range strings.Split(*sizes, ",") {
		n, err := strconv.Atoi(strings.TrimSpace(s))
		if err != nil || n <= 0 {
			return fmt.Errorf("bad size %q", s)
		}
		list = append(list, n)
	}
	return officialClientEcho(*serverAddr, *pin, *password, *target, list, os.Stdout)
}

// pattern is the datagram of size n a client sends: no two positions in a
// short window alike, so that a misplaced or repeated piece shows.
func pattern(n int) []byte {
	b := make([]byte, n)
	for i := range b {
		b[i] = byte(i*7 + i/251)
	}
	return b
}

func reportEcho(out io.Writer, size int, got []byte, err error) {
	switch {
	case err != nil:
		fmt.Fprintf(out, "%d lost: %v\n", size, err)
	case bytes.Equal(got, pattern(size)):
		fmt.Fprintf(out, "%d intact\n", size)
	default:
		fmt.Fprintf(out, "%d changed: %d bytes back\n", size, len(got))
	}
}

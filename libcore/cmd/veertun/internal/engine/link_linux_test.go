//go:build linux

package engine

import (
	"bytes"
	"crypto/sha256"
	"io"
	"net"
	"os"
	"runtime"
	"testing"
	"time"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"
	"gvisor.dev/gvisor/pkg/tcpip/adapters/gonet"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
	"gvisor.dev/gvisor/pkg/tcpip/transport/tcp"
	"gvisor.dev/gvisor/pkg/tcpip/transport/udp"
	"gvisor.dev/gvisor/pkg/waiter"
)

// inNewNetns runs f on a thread of its own in a new network namespace; the
// thread is not given back to the runtime, so the namespace ends with it.
func inNewNetns(t *testing.T, f func() error) error {
	t.Helper()
	if os.Geteuid() != 0 {
		t.Skip("needs root (a network namespace and a TUN device)")
	}
	done := make(chan error, 1)
	go func() {
		runtime.LockOSThread()
		if err := unix.Unshare(unix.CLONE_NEWNET); err != nil {
			done <- err
			return
		}
		done <- f()
	}()
	return <-done
}

// The kernel's own TCP and UDP sockets through a real device with the
// offloads on: an upload over IPv4 and one over IPv6 reach the stack in
// segments larger than the MTU and arrive intact, the answers leave the
// stack in large segments and arrive intact too, and datagrams the kernel
// sent as one UDP GSO packet arrive as the datagrams they were.
func TestOffloadedTrafficThroughADevice(t *testing.T) {
	const (
		mtu  = 1500
		size = 8 << 20
	)
	up := make([]byte, size)
	for i := range up {
		up[i] = byte(i*31 + i>>12)
	}
	down := bytes.Repeat([]byte("answer from the stack "), size/22)
	var s *stack.Stack
	var link *tunLink
	gotUp := make(chan [32]byte, 2)
	datagrams := make(chan int, 16)
	var downSums [][32]byte
	var sent []int
	targets := []string{"10.99.0.2:8080", "[fd00:99::2]:8080"}

	err := inNewNetns(t, func() error {
		file, err := openTun("vtgso0")
		if err != nil {
			return err
		}
		dev, err := netlink.LinkByName("vtgso0")
		if err != nil {
			return err
		}
		if err := netlink.LinkSetMTU(dev, mtu); err != nil {
			return err
		}
		for _, a := range []string{"10.99.0.1/24", "fd00:99::1/64"} {
			addr, _ := netlink.ParseAddr(a)
			addr.Flags = unix.IFA_F_NODAD
			if err := netlink.AddrAdd(dev, addr); err != nil {
				return err
			}
		}
		if err := netlink.LinkSetUp(dev); err != nil {
			return err
		}
		if link, err = newTunLink(file, mtu); err != nil {
			return err
		}
		if s, err = newStack(link); err != nil {
			return err
		}
		// The stack's end: takes the upload, answers with the download.
		fwd := tcp.NewForwarder(s, 0, 16, func(r *tcp.ForwarderRequest) {
			var wq waiter.Queue
			ep, e := r.CreateEndpoint(&wq)
			r.Complete(e != nil)
			if e != nil {
				return
			}
			c := gonet.NewTCPConn(&wq, ep)
			go func() {
				defer c.Close()
				h := sha256.New()
				io.CopyN(h, c, size)
				var sum [32]byte
				copy(sum[:], h.Sum(nil))
				gotUp <- sum
				c.Write(down)
			}()
		})
		s.SetTransportProtocolHandler(tcp.ProtocolNumber, fwd.HandlePacket)
		s.SetTransportProtocolHandler(udp.ProtocolNumber, func(_ stack.TransportEndpointID, pkt *stack.PacketBuffer) bool {
			datagrams <- pkt.Data().Size()
			return true
		})

		// The kernel's end, its sockets made in this namespace.
		u, err := net.DialUDP("udp4", nil, &net.UDPAddr{IP: net.IPv4(10, 99, 0, 2), Port: 9999})
		if err != nil {
			return err
		}
		defer u.Close()
		raw, _ := u.SyscallConn()
		var serr error
		raw.Control(func(fd uintptr) { serr = unix.SetsockoptInt(int(fd), unix.SOL_UDP, unix.UDP_SEGMENT, 1000) })
		if serr != nil {
			return serr
		}
		if _, err := u.Write(make([]byte, 2500)); err != nil {
			return err
		}
		sent = []int{1000, 1000, 500}

		for _, target := range targets {
			c, err := net.DialTimeout("tcp", target, 5*time.Second)
			if err != nil {
				return err
			}
			defer c.Close()
			c.SetDeadline(time.Now().Add(60 * time.Second))
			if _, err := c.Write(up); err != nil {
				return err
			}
			h := sha256.New()
			if _, err := io.CopyN(h, c, int64(len(down))); err != nil {
				return err
			}
			downSums = append(downSums, [32]byte(h.Sum(nil)))
		}
		return nil
	})
	if s != nil {
		defer func() { link.Close(); s.Close(); s.Wait() }()
	}
	if err != nil {
		t.Fatal(err)
	}
	for i, target := range targets {
		if got := <-gotUp; got != sha256.Sum256(up) {
			t.Errorf("%s: the upload arrived changed", target)
		}
		if downSums[i] != sha256.Sum256(down) {
			t.Errorf("%s: the download arrived changed", target)
		}
	}
	// At the MTU each upload would take more than 5,700 packets, the two
	// together more than 11,000; with the kernel's segments of up to 64 kB
	// they take a fraction of that (the counters are both families').
	n := uint64(len(targets))
	rx := s.Stats().IP.PacketsReceived.Value()
	if atMTU := n * uint64(size/(mtu-60)); rx > atMTU/3 {
		t.Errorf("the stack received %d packets for %d uploads of %d bytes: not in large segments", rx, n, size)
	}
	tx := s.Stats().IP.PacketsSent.Value()
	if atMTU := n * uint64(len(down)/(mtu-60)); tx > atMTU/3 {
		t.Errorf("the stack sent %d packets for %d downloads of %d bytes: not in large segments", tx, n, len(down))
	}
	for i, want := range sent {
		select {
		case n := <-datagrams:
			if n != want {
				t.Errorf("datagram %d: %d bytes, want %d", i, n, want)
			}
		case <-time.After(5 * time.Second):
			t.Fatalf("datagram %d never arrived", i)
		}
	}
	t.Logf("%d times %d bytes up in %d packets, %d bytes down in %d", n, size, rx, len(down), tx)
}

//go:build linux

// Package relay carries the tunnel's TCP connections to the client's SOCKS5
// inbound.
package relay

import (
	"context"
	"errors"
	"fmt"
	"io"
	"net"
	"net/netip"
	"sync"
	"sync/atomic"
	"syscall"
	"time"

	"golang.org/x/sys/unix"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/adapters/gonet"
	"gvisor.dev/gvisor/pkg/waiter"
)

// TCP goes to the SOCKS5 inbound without the engine's buffers in between:
// what the proxy sends is read from the socket straight into the stack's
// send buffer, one copy, and leaves through the device with one more; what
// the stack received is written from its own buffers straight into the
// socket.
const (
	socksHandshakeTimeout = 4 * time.Second
	// The idle limits of the core's default policy: five minutes, and one
	// second once either side has finished sending (two here).
	relayIdle     = 300 * time.Second
	relayHalfIdle = 2 * time.Second
)

// Connect opens a connection to dst through the SOCKS5 server at
// proxy (no authentication, CONNECT).
func Connect(ctx context.Context, proxy netip.AddrPort, dst netip.AddrPort) (*net.TCPConn, error) {
	d := net.Dialer{Timeout: socksHandshakeTimeout}
	c, err := d.DialContext(ctx, "tcp", proxy.String())
	if err != nil {
		return nil, err
	}
	conn := c.(*net.TCPConn)
	if err := socksHandshake(conn, dst); err != nil {
		conn.Close()
		return nil, err
	}
	return conn, nil
}

func socksHandshake(conn net.Conn, dst netip.AddrPort) error {
	conn.SetDeadline(time.Now().Add(socksHandshakeTimeout))
	defer conn.SetDeadline(time.Time{})
	req := socksRequest(dst)
	if _, err := conn.Write(req); err != nil {
		return err
	}
	// Method choice, then the reply head: VER REP RSV ATYP.
	var head [6]byte
	if _, err := io.ReadFull(conn, head[:2]); err != nil {
		return fmt.Errorf("SOCKS5 greeting: %w", err)
	}
	if head[0] != 5 || head[1] != 0 {
		return fmt.Errorf("SOCKS5 server wants method %d", head[1])
	}
	if _, err := io.ReadFull(conn, head[:4]); err != nil {
		return fmt.Errorf("SOCKS5 reply: %w", err)
	}
	if head[0] != 5 {
		return errors.New("SOCKS5 reply: bad version")
	}
	if head[1] != 0 {
		return fmt.Errorf("SOCKS5 CONNECT refused (%d)", head[1])
	}
	var rest int
	switch head[3] {
	case 1:
		rest = 4 + 2
	case 4:
		rest = 16 + 2
	case 3:
		if _, err := io.ReadFull(conn, head[4:5]); err != nil {
			return err
		}
		rest = int(head[4]) + 2
	default:
		return errors.New("SOCKS5 reply: bad address type")
	}
	_, err := io.ReadFull(conn, make([]byte, rest))
	return err
}

// socksRequest is the greeting (no authentication) followed by the CONNECT
// request, sent together.
func socksRequest(dst netip.AddrPort) []byte {
	b := []byte{5, 1, 0, 5, 1, 0}
	a := dst.Addr().Unmap()
	if a.Is4() {
		b = append(b, 1)
	} else {
		b = append(b, 4)
	}
	b = append(b, a.AsSlice()...)
	return append(b, byte(dst.Port()>>8), byte(dst.Port()))
}

// activity closes a relay once neither direction has moved for its limit.
type activity struct {
	last    atomic.Int64
	limit   atomic.Int64
	timer   *time.Timer
	expired func()
}

func newActivity(limit time.Duration, expired func()) *activity {
	a := &activity{expired: expired}
	a.limit.Store(int64(limit))
	a.touch()
	a.timer = time.AfterFunc(limit, a.check)
	return a
}

func (a *activity) touch() { a.last.Store(time.Now().UnixNano()) }

func (a *activity) check() {
	idle := time.Duration(time.Now().UnixNano() - a.last.Load())
	limit := time.Duration(a.limit.Load())
	if idle >= limit {
		a.expired()
		return
	}
	a.timer.Reset(limit - idle)
}

// shorten sets a new limit, counted from now.
func (a *activity) shorten(limit time.Duration) {
	if limit < time.Duration(a.limit.Load()) {
		a.limit.Store(int64(limit))
		a.touch()
		a.timer.Reset(limit)
	}
}

func (a *activity) stop() { a.timer.Stop() }

// TCP carries one connection the stack accepted (ep, waiting on wq)
// to the proxy and back until both sides are done or it goes idle.
func TCP(ctx context.Context, ep tcpip.Endpoint, wq *waiter.Queue, proxy *net.TCPConn) {
	local := gonet.NewTCPConn(wq, ep)
	var closeOnce sync.Once
	closeBoth := func() {
		closeOnce.Do(func() {
			proxy.Close()
			local.Close()
		})
	}
	act := newActivity(relayIdle, closeBoth)
	defer act.stop()
	stop := context.AfterFunc(ctx, closeBoth)
	defer stop()

	up := make(chan struct{})
	go func() {
		defer close(up)
		if err := copyToProxy(ep, wq, proxy, act); err != nil {
			closeBoth()
			return
		}
		proxy.CloseWrite()
		act.shorten(relayHalfIdle)
	}()

	if err := copyToStack(proxy, ep, wq, act); err != nil {
		// Reset rather than end cleanly: what the proxy sent is incomplete.
		ep.Abort()
		closeBoth()
	} else {
		ep.Shutdown(tcpip.ShutdownWrite)
		act.shorten(relayHalfIdle)
	}
	<-up
	closeBoth()
}

// copyToStack moves what the proxy sends into the endpoint until the proxy
// ends its side (nil) or something fails.
func copyToStack(proxy *net.TCPConn, ep tcpip.Endpoint, wq *waiter.Queue, act *activity) error {
	raw, err := proxy.SyscallConn()
	if err != nil {
		return err
	}
	entry, writable := waiter.NewChannelEntry(waiter.WritableEvents | waiter.EventHUp | waiter.EventErr)
	wq.EventRegister(&entry)
	defer wq.EventUnregister(&entry)
	src := &socketPayload{}
	if err := raw.Control(func(fd uintptr) { src.fd = int(fd) }); err != nil {
		return err
	}
	for {
		avail, eof, err := waitReadable(raw)
		if err != nil {
			return err
		}
		if eof {
			return nil
		}
		act.touch()
		src.left = avail
		for src.left > 0 {
			_, werr := ep.Write(src, tcpip.WriteOptions{})
			if src.err != nil {
				return src.err
			}
			if _, ok := werr.(*tcpip.ErrWouldBlock); ok {
				<-writable
				continue
			}
			if werr != nil {
				return errors.New(werr.String())
			}
		}
	}
}

// copyToProxy moves what the stack received into the proxy's socket until
// the tunnel's side ends its stream (nil) or something fails. Each of the
// stack's buffers is written to the socket as it is; when the socket is
// full, the stack keeps what was not taken and the copy waits until the
// socket has room, without holding the endpoint meanwhile.
func copyToProxy(ep tcpip.Endpoint, wq *waiter.Queue, proxy *net.TCPConn, act *activity) error {
	raw, err := proxy.SyscallConn()
	if err != nil {
		return err
	}
	entry, readable := waiter.NewChannelEntry(waiter.ReadableEvents | waiter.EventHUp | waiter.EventErr)
	wq.EventRegister(&entry)
	defer wq.EventUnregister(&entry)
	dst := &socketSink{}
	if err := raw.Control(func(fd uintptr) { dst.fd = int(fd) }); err != nil {
		return err
	}
	for {
		res, rerr := ep.Read(dst, tcpip.ReadOptions{})
		if res.Count > 0 {
			act.touch()
		}
		if dst.err != nil {
			if dst.err != unix.EAGAIN {
				return dst.err
			}
			dst.err = nil
			if err := waitWritable(raw); err != nil {
				return err
			}
			continue
		}
		switch rerr.(type) {
		case nil:
		case *tcpip.ErrWouldBlock:
			<-readable
		case *tcpip.ErrClosedForReceive:
			return nil
		default:
			return errors.New(rerr.String())
		}
	}
}

// socketSink writes to a non-blocking socket what it can take now; on a
// full socket it reports how much it took and keeps the error (EAGAIN).
type socketSink struct {
	fd  int
	err error
}

func (s *socketSink) Write(p []byte) (int, error) {
	done := 0
	for done < len(p) {
		n, err := unix.Write(s.fd, p[done:])
		if n > 0 {
			done += n
		}
		switch {
		case err == unix.EINTR:
			continue
		case err != nil:
			s.err = err
			return done, err
		case n <= 0:
			s.err = io.ErrShortWrite
			return done, s.err
		}
	}
	return done, nil
}

// waitWritable blocks until the socket has room (or an error to report on
// the next write).
func waitWritable(raw syscall.RawConn) error {
	var opErr error
	err := raw.Write(func(fd uintptr) bool {
		fds := []unix.PollFd{{Fd: int32(fd), Events: unix.POLLOUT}}
		n, e := unix.Poll(fds, 0)
		switch {
		case e == unix.EINTR:
			return true
		case e != nil:
			opErr = e
			return true
		}
		return n > 0
	})
	if err == nil {
		err = opErr
	}
	return err
}

// waitReadable blocks until the socket has data (how much) or has ended.
func waitReadable(raw syscall.RawConn) (avail int, eof bool, err error) {
	var one [1]byte
	var opErr error
	err = raw.Read(func(fd uintptr) bool {
		n, e := unix.IoctlGetInt(int(fd), unix.SIOCINQ)
		if e != nil {
			opErr = e
			return true
		}
		if n > 0 {
			avail = n
			return true
		}
		// Nothing queued: either nothing yet or the end of the stream.
		m, _, e := unix.Recvfrom(int(fd), one[:], unix.MSG_PEEK|unix.MSG_DONTWAIT)
		switch {
		case e == unix.EAGAIN:
			return false
		case e != nil:
			opErr = e
		case m == 0:
			eof = true
		default:
			avail = m
		}
		return true
	})
	if err == nil {
		err = opErr
	}
	return avail, eof, err
}

// socketPayload lets the stack read up to left bytes, known to be queued,
// from the socket straight into its own buffers.
type socketPayload struct {
	fd   int
	left int
	err  error
}

func (p *socketPayload) Len() int { return p.left }

func (p *socketPayload) Read(b []byte) (int, error) {
	if p.left == 0 {
		return 0, io.EOF
	}
	if len(b) == 0 {
		return 0, nil // the stack's probe for the end of the data
	}
	if len(b) > p.left {
		b = b[:p.left]
	}
	n, err := unix.Read(p.fd, b)
	if err != nil || n <= 0 {
		// The queued data went missing: never hand the stack an empty read
		// it would ask again for.
		if err == nil {
			err = io.ErrUnexpectedEOF
		}
		p.err = err
		return 0, err
	}
	p.left -= n
	return n, nil
}

//go:build linux

package engine

import (
	"encoding/binary"
	"errors"
	"fmt"
	"log"
	"os"
	"sync"
	"syscall"
	"unsafe"

	"golang.org/x/sys/unix"
	"gvisor.dev/gvisor/pkg/buffer"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
)

// The TUN device is opened with IFF_VNET_HDR: every packet in either
// direction starts with a virtio-net header. Going to the kernel, that header
// lets one write carry a TCP segment of up to 64 kB that the kernel cuts to
// the MTU itself (or hands to a local socket whole), with the checksum left
// to it as well. Coming from it, with the offloads asked for (setOffloads),
// it marks a TCP segment of up to 64 kB the kernel did not cut, or several
// UDP datagrams sent as one (inbound). Without it, every MTU-sized segment
// costs a system call, a checksum over its payload and a trip through the
// stack.
const (
	vnetHdrSize   = 10
	gsoMaxSize    = 1 << 16
	vnetNeedsCsum = 1 // VIRTIO_NET_HDR_F_NEEDS_CSUM
	vnetGSOTCPv4  = 1 // VIRTIO_NET_HDR_GSO_TCPV4
	vnetGSOTCPv6  = 4 // VIRTIO_NET_HDR_GSO_TCPV6
)

// vnetHeader is struct virtio_net_hdr, in host byte order as a TUN device
// without TUNSETVNETLE expects on a little-endian machine.
type vnetHeader struct {
	flags      uint8
	gsoType    uint8
	hdrLen     uint16
	gsoSize    uint16
	csumStart  uint16
	csumOffset uint16
}

func (h *vnetHeader) encode(b []byte) {
	b[0] = h.flags
	b[1] = h.gsoType
	binary.NativeEndian.PutUint16(b[2:], h.hdrLen)
	binary.NativeEndian.PutUint16(b[4:], h.gsoSize)
	binary.NativeEndian.PutUint16(b[6:], h.csumStart)
	binary.NativeEndian.PutUint16(b[8:], h.csumOffset)
}

// openTun creates the TUN device name (it goes away with the last open
// descriptor) with virtio-net headers on.
func openTun(name string) (*os.File, error) {
	fd, err := unix.Open("/dev/net/tun", unix.O_RDWR|unix.O_CLOEXEC, 0)
	if err != nil {
		return nil, err
	}
	ifr, err := unix.NewIfreq(name)
	if err != nil {
		unix.Close(fd)
		return nil, err
	}
	ifr.SetUint16(unix.IFF_TUN | unix.IFF_NO_PI | unix.IFF_VNET_HDR)
	if err := unix.IoctlIfreq(fd, unix.TUNSETIFF, ifr); err != nil {
		unix.Close(fd)
		return nil, fmt.Errorf("TUNSETIFF: %w", err)
	}
	if err := unix.IoctlSetPointerInt(fd, unix.TUNSETVNETHDRSZ, vnetHdrSize); err != nil {
		unix.Close(fd)
		return nil, fmt.Errorf("TUNSETVNETHDRSZ: %w", err)
	}
	setOffloads(fd)
	if err := unix.SetNonblock(fd, true); err != nil {
		unix.Close(fd)
		return nil, err
	}
	// Non-blocking and handed to the runtime's poller, so that Close wakes a
	// pending read.
	return os.NewFile(uintptr(fd), "/dev/net/tun"), nil
}

// setOffloads asks the kernel to hand over what the machine sends into the
// device unsegmented and with partial checksums, as it would to a virtual
// machine's network card: an upload then reaches the stack in 64 kB
// segments instead of MTU-sized ones. UDP segmentation offload came with
// Linux 6.2; an older kernel refuses the whole set, so it is asked for
// again without. Without any, the device works as before, only slower.
func setOffloads(fd int) {
	tcp := tunFCsum | tunFTSO4 | tunFTSO6 | tunFTSOECN
	for _, flags := range []int{tcp | tunFUSO4 | tunFUSO6, tcp} {
		if err := unix.IoctlSetInt(fd, unix.TUNSETOFFLOAD, flags); err == nil {
			return
		} else if flags == tcp {
			log.Printf("the device takes no offloads (%v): what the machine sends arrives MTU-sized", err)
		}
	}
}

// tunLink is the gVisor link endpoint over the TUN device: packets read from
// the device go up the stack, packets the stack sends are written with a
// virtio-net header that asks the kernel to segment and checksum them.
type tunLink struct {
	file *os.File
	raw  syscall.RawConn
	mtu  uint32

	mu         sync.Mutex
	dispatcher stack.NetworkDispatcher
	reading    sync.WaitGroup
	onClose    func()
}

var (
	_ stack.LinkEndpoint = (*tunLink)(nil)
	_ stack.GSOEndpoint  = (*tunLink)(nil)
)

func newTunLink(file *os.File, mtu uint32) (*tunLink, error) {
	raw, err := file.SyscallConn()
	if err != nil {
		return nil, err
	}
	return &tunLink{file: file, raw: raw, mtu: mtu}, nil
}

func (l *tunLink) MTU() uint32                             { return l.mtu }
func (l *tunLink) SetMTU(mtu uint32)                       { l.mtu = mtu }
func (l *tunLink) MaxHeaderLength() uint16                 { return 0 }
func (l *tunLink) LinkAddress() tcpip.LinkAddress          { return "" }
func (l *tunLink) SetLinkAddress(tcpip.LinkAddress)        {}
func (l *tunLink) ARPHardwareType() header.ARPHardwareType { return header.ARPHardwareNone }
func (l *tunLink) AddHeader(*stack.PacketBuffer)           {}
func (l *tunLink) ParseHeader(*stack.PacketBuffer) bool    { return true }
func (l *tunLink) SetOnCloseAction(f func())               { l.onClose = f }
func (l *tunLink) GSOMaxSize() uint32                      { return gsoMaxSize }
func (l *tunLink) SupportedGSO() stack.SupportedGSO        { return stack.HostGSOSupported }

// Capabilities: what comes from the device was built (and checksummed, or
// marked as not needing it) by the local kernel.
func (l *tunLink) Capabilities() stack.LinkEndpointCapabilities {
	return stack.CapabilityRXChecksumOffload
}

func (l *tunLink) Attach(d stack.NetworkDispatcher) {
	l.mu.Lock()
	start := l.dispatcher == nil && d != nil
	l.dispatcher = d
	l.mu.Unlock()
	if start {
		l.reading.Add(1)
		go l.readLoop()
	}
}

func (l *tunLink) IsAttached() bool {
	l.mu.Lock()
	defer l.mu.Unlock()
	return l.dispatcher != nil
}

// Wait waits for the read loop, which ends once the device is closed.
func (l *tunLink) Wait() { l.reading.Wait() }

func (l *tunLink) Close() {
	l.file.Close()
	if l.onClose != nil {
		l.onClose()
	}
}

func (l *tunLink) currentDispatcher() stack.NetworkDispatcher {
	l.mu.Lock()
	defer l.mu.Unlock()
	return l.dispatcher
}

func (l *tunLink) readLoop() {
	defer l.reading.Done()
	// With the offloads on, one read is up to 64 kB of TCP or UDP plus the
	// headers; the buffer takes the largest IP packet.
	buf := make([]byte, vnetHdrSize+65535)
	scratch := make([]byte, 65535)
	deliver := func(proto tcpip.NetworkProtocolNumber, data []byte) {
		d := l.currentDispatcher()
		if d == nil {
			return
		}
		pkt := stack.NewPacketBuffer(stack.PacketBufferOptions{Payload: packetData(data)})
		d.DeliverNetworkPacket(proto, pkt)
		pkt.DecRef()
	}
	for {
		n, err := l.read(buf)
		if err != nil {
			return
		}
		if n <= vnetHdrSize {
			continue
		}
		if l.currentDispatcher() == nil {
			return
		}
		// What cannot be read as a packet is dropped, as a network card
		// drops a broken frame.
		_ = inbound(decodeVnet(buf), buf[vnetHdrSize:n], scratch, deliver)
	}
}

// headChunk is where a packet from the device is split in two views: its
// headers (and the start of its payload) and the rest.
const headChunk = 256

// packetData copies a packet from the device into the stack's buffers, the
// headers in a view of their own. The stack shares a packet it receives
// with the copy it keeps while parsing, and reading a header out of a
// shared view copies that whole view first: with the headers apart, that
// costs a small view rather than a 64 kB one.
func packetData(data []byte) buffer.Buffer {
	h := min(len(data), headChunk)
	b := buffer.MakeWithData(data[:h])
	if h < len(data) {
		b.Append(buffer.NewViewWithData(data[h:]))
	}
	return b
}

func (l *tunLink) read(b []byte) (int, error) {
	var n int
	var errno error
	err := l.raw.Read(func(fd uintptr) bool {
		n, errno = unix.Read(int(fd), b)
		return errno != unix.EAGAIN
	})
	if err != nil {
		return 0, err
	}
	return n, errno
}

// WritePackets writes each packet with its virtio-net header in one writev.
func (l *tunLink) WritePackets(pkts stack.PacketBufferList) (int, tcpip.Error) {
	written := 0
	for _, pkt := range pkts.AsSlice() {
		if err := l.writePacket(pkt); err != nil {
			if written == 0 {
				return 0, err
			}
			break
		}
		written++
	}
	return written, nil
}

func (l *tunLink) writePacket(pkt *stack.PacketBuffer) tcpip.Error {
	var hdr [vnetHdrSize]byte
	vh := vnetFor(pkt)
	vh.encode(hdr[:])
	views := pkt.AsSlices()
	iovecs := make([]unix.Iovec, 0, len(views)+1)
	iovecs = appendIovec(iovecs, hdr[:])
	for _, v := range views {
		iovecs = appendIovec(iovecs, v)
	}
	var errno syscall.Errno
	err := l.raw.Write(func(fd uintptr) bool {
		_, _, errno = unix.Syscall(unix.SYS_WRITEV, fd, uintptr(unsafe.Pointer(&iovecs[0])), uintptr(len(iovecs)))
		return errno != unix.EAGAIN
	})
	if err != nil {
		return &tcpip.ErrClosedForSend{}
	}
	if errno != 0 {
		if errors.Is(errno, unix.EIO) || errors.Is(errno, unix.EBADFD) {
			return &tcpip.ErrClosedForSend{}
		}
		// The kernel refused this one packet (a full queue, a device that
		// is down): it is lost as on any link.
		return nil
	}
	return nil
}

// vnetFor builds the header for one outgoing packet: TCP segments from the
// stack carry only the pseudo-header sum, which the kernel completes; those
// longer than one MSS are cut by it.
func vnetFor(pkt *stack.PacketBuffer) vnetHeader {
	var h vnetHeader
	gso := pkt.GSOOptions
	if gso.Type == stack.GSONone {
		return h
	}
	l3 := uint16(len(pkt.NetworkHeader().Slice()))
	h.hdrLen = uint16(pkt.HeaderSize())
	if gso.NeedsCsum {
		h.flags = vnetNeedsCsum
		h.csumStart = l3
		h.csumOffset = gso.CsumOffset
	}
	if uint16(pkt.Data().Size()) > gso.MSS {
		switch gso.Type {
		case stack.GSOTCPv4:
			h.gsoType = vnetGSOTCPv4
		case stack.GSOTCPv6:
			h.gsoType = vnetGSOTCPv6
		}
		if h.gsoType != 0 {
			h.gsoSize = gso.MSS
		}
	}
	return h
}

func appendIovec(iovecs []unix.Iovec, b []byte) []unix.Iovec {
	if len(b) == 0 {
		return iovecs
	}
	v := unix.Iovec{Base: &b[0]}
	v.SetLen(len(b))
	return append(iovecs, v)
}

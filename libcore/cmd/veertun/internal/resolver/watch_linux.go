//go:build linux

package resolver

import (
	"bytes"
	"log"
	"net/netip"
	"os"
	"path/filepath"
	"time"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/state"
)

// watchCheck is how long the watch waits for a change before it looks at
// the file anyway (a watch that lost its file, a change it was not told
// of); settle is how long it lets a writer finish before it looks.
const (
	watchCheck = time.Second
	settle     = 100 * time.Millisecond
)

// watcher points the resolver file back at the tunnel's DNS whenever
// someone else writes it while connected: in place or by a new file
// renamed over it, into /etc or into the directory its symlink leads to.
type watcher struct {
	dns      netip.Addr
	fd       int
	wake     [2]int // a pipe: Close writes to it
	done     chan struct{}
	fileWd   int
	fileIno  uint64
	dirsSeen map[string]bool
	lastErr  string // said once, not each second it stays
}

const (
	dirEvents  = unix.IN_CREATE | unix.IN_MOVED_TO | unix.IN_CLOSE_WRITE | unix.IN_MODIFY | unix.IN_DELETE | unix.IN_ATTRIB
	fileEvents = unix.IN_MODIFY | unix.IN_CLOSE_WRITE | unix.IN_ATTRIB | unix.IN_DELETE_SELF | unix.IN_MOVE_SELF
)

func watchFile(dns netip.Addr) (*watcher, error) {
	fd, err := unix.InotifyInit1(unix.IN_CLOEXEC | unix.IN_NONBLOCK)
	if err != nil {
		return nil, err
	}
	w := &watcher{dns: dns, fd: fd, done: make(chan struct{}), fileWd: -1, dirsSeen: map[string]bool{}}
	if err := unix.Pipe2(w.wake[:], unix.O_CLOEXEC|unix.O_NONBLOCK); err != nil {
		unix.Close(fd)
		return nil, err
	}
	w.arm()
	go w.run()
	return w, nil
}

// arm watches the directories of /etc/resolv.conf and of its target, and
// the file itself (a bind-mounted file changes in place without its
// directory hearing of it). A new file (renamed over) gets a new watch.
func (w *watcher) arm() {
	dirs := []string{filepath.Dir(resolvConf)}
	target, err := resolverTarget()
	if err == nil {
		dirs = append(dirs, filepath.Dir(target))
	}
	for _, d := range dirs {
		if !w.dirsSeen[d] {
			if _, err := unix.InotifyAddWatch(w.fd, d, dirEvents); err == nil {
				w.dirsSeen[d] = true
			}
		}
	}
	if err != nil {
		return
	}
	var st unix.Stat_t
	if unix.Stat(target, &st) != nil || st.Ino == w.fileIno && w.fileWd >= 0 {
		return
	}
	if wd, err := unix.InotifyAddWatch(w.fd, target, fileEvents); err == nil {
		w.fileWd, w.fileIno = wd, st.Ino
	}
}

func (w *watcher) run() {
	defer close(w.done)
	buf := make([]byte, 64<<10)
	for {
		fds := []unix.PollFd{{Fd: int32(w.fd), Events: unix.POLLIN}, {Fd: int32(w.wake[0]), Events: unix.POLLIN}}
		n, err := unix.Poll(fds, int(watchCheck/time.Millisecond))
		if err != nil && err != unix.EINTR {
			log.Printf("resolver watch: %v", err)
			return
		}
		if fds[1].Revents != 0 {
			return
		}
		if n > 0 && fds[0].Revents != 0 {
			for {
				if _, err := unix.Read(w.fd, buf); err != nil {
					break
				}
			}
			time.Sleep(settle)
			for {
				if _, err := unix.Read(w.fd, buf); err != nil {
					break
				}
			}
		}
		w.check()
		w.arm()
	}
}

// check points the file back when its content is not VeerTun's, keeping
// the new content as the one to put back at the end.
func (w *watcher) check() {
	target, err := resolverTarget()
	if err != nil {
		return // gone, or not a regular file: nothing to point
	}
	cur, st, err := readLimited(target)
	if err != nil || bytes.HasPrefix(cur, []byte(resolvConfMarker+"\n")) {
		return
	}
	if err := w.pointBack(target, cur, st); err != nil {
		if msg := err.Error(); msg != w.lastErr {
			log.Printf("resolver watch: %s was rewritten and cannot be pointed back: %v", target, err)
			w.lastErr = msg
		}
		return
	}
	w.lastErr = ""
	log.Printf("resolver: %s was rewritten while connected: pointed at %s again, the new content kept to put back", target, w.dns)
}

// pointBack keeps cur, the content someone else wrote, as the one to put
// back, and points target at the tunnel's DNS again.
func (w *watcher) pointBack(target string, cur []byte, st os.FileInfo) error {
	dir, err := state.OpenDir()
	if err != nil {
		return err
	}
	defer unix.Close(dir)
	if err := writeStateFile(dir, backupName, cur); err != nil {
		return err
	}
	if err := writeStateFile(dir, backupNoteName, []byte(target+"\n")); err != nil {
		return err
	}
	return replaceFile(target, tunnelResolvConf(cur, w.dns), st)
}

// Close ends the watch; the file is left as it is.
func (w *watcher) Close() {
	_, _ = unix.Write(w.wake[1], []byte{0})
	<-w.done
	unix.Close(w.fd)
	unix.Close(w.wake[0])
	unix.Close(w.wake[1])
}

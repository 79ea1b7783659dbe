//go:build linux

package resolver

import (
	"bytes"
	"errors"
	"fmt"
	"io"
	"io/fs"
	"log"
	"net/netip"
	"os"
	"path/filepath"
	"strconv"
	"strings"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/state"
	"orvelvpn/libcore/cmd/veertun/internal/tool"
)

// Without systemd-resolved, the resolver is pointed at the tunnel's DNS
// address while connected: /etc/resolv.conf, or the file its symlink points
// to, gets a new content. The original is kept in the state directory
// (root's, mode 0600), with a note of the file it came from, and put back on
// stop, on a cleanup and on the next start after a crash.
const (
	resolvConf     = "/etc/resolv.conf"
	backupName     = "resolv.conf.orig"
	backupNoteName = "resolv.conf.path"
	maxResolvConf  = 1 << 20
)

// resolverTarget is the file to write: /etc/resolv.conf itself, or where its
// symlink leads. Only a regular file is written.
func resolverTarget() (string, error) {
	target := resolvConf
	st, err := os.Lstat(resolvConf)
	if err != nil {
		return "", err
	}
	if st.Mode()&os.ModeSymlink != 0 {
		if target, err = filepath.EvalSymlinks(resolvConf); err != nil {
			return "", err
		}
		if st, err = os.Lstat(target); err != nil {
			return "", err
		}
	}
	if !st.Mode().IsRegular() {
		return "", fmt.Errorf("%s is not a regular file", target)
	}
	return target, nil
}

func readLimited(path string) ([]byte, os.FileInfo, error) {
	f, err := os.OpenFile(path, os.O_RDONLY|unix.O_NOFOLLOW|unix.O_NONBLOCK|unix.O_NOCTTY, 0)
	if err != nil {
		return nil, nil, err
	}
	defer f.Close()
	st, err := f.Stat()
	if err != nil {
		return nil, nil, err
	}
	if !st.Mode().IsRegular() {
		return nil, nil, errors.New("not a regular file")
	}
	data, err := io.ReadAll(io.LimitReader(f, maxResolvConf+1))
	if err == nil && len(data) > maxResolvConf {
		err = errors.New("too large")
	}
	return data, st, err
}

// pointFile writes the tunnel's resolv.conf, after keeping the original.
func pointFile(dns netip.Addr) error {
	target, err := resolverTarget()
	if err != nil {
		return err
	}
	orig, st, err := readLimited(target)
	if err != nil {
		return fmt.Errorf("%s: %v", target, err)
	}
	dir, err := state.OpenDir()
	if err != nil {
		return err
	}
	defer unix.Close(dir)
	// The note is written last: with it, the backup is complete.
	if err := writeStateFile(dir, backupName, orig); err != nil {
		return err
	}
	if err := writeStateFile(dir, backupNoteName, []byte(target+"\n")); err != nil {
		return err
	}
	if err := replaceFile(target, tunnelResolvConf(orig, dns), st); err != nil {
		return fmt.Errorf("%s: %v", target, err)
	}
	log.Printf("resolver: %s points at %s while connected", target, dns)
	return nil
}

// Restore puts back a resolv.conf kept by pointFile, in this run
// or in one that crashed. A file rewritten since (its content is not
// VeerTun's) is newer than the backup and stays.
func Restore() error {
	dir, err := state.OpenDir()
	if err != nil {
		return err
	}
	defer unix.Close(dir)
	note, err := readStateFile(dir, backupNoteName)
	if errors.Is(err, unix.ENOENT) {
		_ = unix.Unlinkat(dir, backupName, 0)
		return nil
	}
	if err != nil {
		return err
	}
	orig, err := readStateFile(dir, backupName)
	if err != nil {
		return err
	}
	path := strings.TrimSpace(string(note))
	current, _ := resolverTarget()
	switch cur, st, rerr := readLimited(path); {
	case path != resolvConf && path != current:
		log.Printf("resolver: %s is no longer the resolver's file: left alone", path)
	case rerr != nil:
		log.Printf("resolver: %s: %v: left alone", path, rerr)
	case !bytes.HasPrefix(cur, []byte(resolvConfMarker+"\n")):
		log.Printf("resolver: %s was rewritten since: left alone", path)
	default:
		if err := replaceFile(path, orig, st); err != nil {
			return fmt.Errorf("%s: %v", path, err)
		}
		log.Printf("resolver: %s put back", path)
	}
	_ = unix.Unlinkat(dir, backupNoteName, 0)
	_ = unix.Unlinkat(dir, backupName, 0)
	return nil
}

// writeStateFile writes a root-only file of the state directory atomically.
func writeStateFile(dir int, name string, data []byte) error {
	tmp := name + ".new"
	_ = unix.Unlinkat(dir, tmp, 0)
	fd, err := unix.Openat(dir, tmp, unix.O_WRONLY|unix.O_CREAT|unix.O_EXCL|unix.O_NOFOLLOW|unix.O_CLOEXEC, 0o600)
	if err != nil {
		return fmt.Errorf("%s: %v", name, err)
	}
	f := os.NewFile(uintptr(fd), name)
	_, err = f.Write(data)
	if err == nil {
		err = f.Sync()
	}
	if cerr := f.Close(); err == nil {
		err = cerr
	}
	if err == nil {
		err = unix.Renameat(dir, tmp, dir, name)
	}
	if err != nil {
		_ = unix.Unlinkat(dir, tmp, 0)
		return fmt.Errorf("%s: %v", name, err)
	}
	return nil
}

func readStateFile(dir int, name string) ([]byte, error) {
	fd, err := unix.Openat(dir, name, unix.O_RDONLY|unix.O_NOFOLLOW|unix.O_NONBLOCK|unix.O_CLOEXEC, 0)
	if err != nil {
		return nil, err
	}
	f := os.NewFile(uintptr(fd), name)
	defer f.Close()
	return io.ReadAll(io.LimitReader(f, maxResolvConf))
}

// replaceFile gives path a new content with the mode and owner of st: a new
// file renamed over it, so that a reader sees the old or the new content,
// never half of one. Where path cannot be renamed over (a bind mount, as in
// a container or a network namespace), it is rewritten in place.
func replaceFile(path string, data []byte, st os.FileInfo) error {
	sys, _ := st.Sys().(*unix.Stat_t)
	// A name of its own, created exclusively: /etc is shared by every
	// network namespace, and two runs in two of them must not take each
	// other's file away.
	f, err := os.CreateTemp(filepath.Dir(path), "."+filepath.Base(path)+".veertun-*")
	tmp := ""
	if f != nil {
		tmp = f.Name()
	}
	if err == nil {
		_, err = f.Write(data)
		if err == nil && sys != nil {
			err = f.Chown(int(sys.Uid), int(sys.Gid))
		}
		if err == nil {
			err = f.Chmod(st.Mode().Perm())
		}
		if err == nil {
			err = f.Sync()
		}
		if cerr := f.Close(); err == nil {
			err = cerr
		}
		if err == nil {
			if err = os.Rename(tmp, path); err == nil {
				return nil
			}
		}
		_ = os.Remove(tmp)
		if !errors.Is(err, unix.EBUSY) && !errors.Is(err, unix.EXDEV) {
			return err
		}
	}
	g, err := os.OpenFile(path, os.O_WRONLY|os.O_TRUNC|unix.O_NOFOLLOW|unix.O_NOCTTY, 0)
	if err != nil {
		return err
	}
	_, err = g.Write(data)
	if cerr := g.Close(); err == nil {
		err = cerr
	}
	return err
}

// Setting is the resolver as one run pointed it, so that it can be put back.
type Setting struct {
	index    int
	resolved bool // resolvectl configured the device
	file     bool // resolv.conf was pointed at the tunnel's DNS
	watch    *watcher
}

// Point sends the machine's DNS to dns through the device with the index
// linkIndex. What it changed before a failure is in s, for Revert.
func (s *Setting) Point(linkIndex int, dns netip.Addr) error {
	if resolvedRunning() && fileUsesResolved() {
		// resolvectl is handed the device's index: a name could be read
		// as an option.
		dev, server := strconv.Itoa(linkIndex), dns.String()
		s.index, s.resolved = linkIndex, true
		for _, args := range [][]string{
			{"dns", dev, server}, {"domain", dev, "~."}, {"default-route", dev, "yes"},
		} {
			if err := tool.Run("resolvectl", args, ""); err != nil {
				return fmt.Errorf("resolvectl %s: %v", args[0], err)
			}
		}
		return nil
	}
	if resolvedRunning() {
		log.Printf("resolver: systemd-resolved runs but %s does not send queries to it: the file is pointed instead", resolvConf)
	}
	s.file = true
	if err := pointFile(dns); errors.Is(err, fs.ErrNotExist) {
		// Without a resolv.conf the C library asks loopback.
		log.Printf("resolver: no %s: left as it is", resolvConf)
	} else if err != nil {
		return fmt.Errorf("resolver: %v", err)
	}
	// A DHCP renewal, a network manager or a resume may write the file
	// again while connected: it is pointed back, and what they wrote is
	// what comes back at the end.
	w, err := watchFile(dns)
	if err != nil {
		log.Printf("resolver: %s cannot be watched (%v): a rewrite while connected stays", resolvConf, err)
	}
	s.watch = w
	return nil
}

// Revert puts back what Point changed.
func (s *Setting) Revert() {
	if s.resolved {
		if err := tool.Run("resolvectl", []string{"revert", strconv.Itoa(s.index)}, ""); err != nil {
			log.Printf("resolvectl revert: %v", err)
		}
		s.resolved = false
	}
	if s.watch != nil {
		s.watch.Close()
		s.watch = nil
	}
	if s.file {
		if err := Restore(); err != nil {
			log.Printf("resolver: %v", err)
		}
		s.file = false
	}
}

// fileUsesResolved tells whether the resolver file sends the C library's
// queries to systemd-resolved: it lists only resolved's stub addresses.
// A file that lists anything else (the LAN's router, resolved's list of
// upstream servers) is not resolved's, whatever runs.
func fileUsesResolved() bool {
	data, _, err := readLimited(resolvConf)
	if err != nil {
		if target, terr := resolverTarget(); terr == nil {
			data, _, err = readLimited(target)
		}
	}
	return err == nil && listsOnlyStub(data)
}

func resolvedRunning() bool {
	if _, err := os.Stat("/run/systemd/resolve/io.systemd.Resolve"); err != nil {
		return false
	}
	_, err := tool.Find("resolvectl")
	return err == nil
}

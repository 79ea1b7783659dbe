//go:build linux

package config

import (
	"errors"
	"io"
	"os"
	"os/user"
	"runtime"
	"strconv"

	"golang.org/x/sys/unix"
)

// Caller is who asked for the tunnel: the user pkexec ran VeerTun for
// (PKEXEC_UID), or the user who ran it directly.
type Caller struct {
	UID, GID int
	// AsCaller: open the configuration file with the caller's file-system
	// identity (setfsuid), so it opens only what the caller could open.
	AsCaller bool
}

// nobodyGID is the group used for a caller without an entry in the user
// database.
const nobodyGID = 65534

// CallerFromEnv tells who asked for the tunnel from the environment pkexec
// leaves.
func CallerFromEnv() (Caller, error) {
	v, ok := os.LookupEnv("PKEXEC_UID")
	if !ok {
		return Caller{UID: os.Getuid(), GID: os.Getgid()}, nil
	}
	uid, err := strconv.ParseUint(v, 10, 31)
	if err != nil {
		return Caller{}, errors.New("PKEXEC_UID is not a user id")
	}
	c := Caller{UID: int(uid), GID: nobodyGID, AsCaller: true}
	if u, err := user.LookupId(v); err == nil {
		if g, err := strconv.ParseUint(u.Gid, 10, 31); err == nil {
			c.GID = int(g)
		}
	}
	return c, nil
}

// openAs opens path read-only without following a symlink in its last
// component, without becoming its controlling terminal and without blocking
// (a FIFO cannot hold VeerTun up). With c.AsCaller, the open happens on a
// thread of its own whose file-system identity is the caller's, so the
// kernel checks the caller's rights, not root's; the identity goes back to
// root's before the thread serves anything else.
func openAs(path string, c Caller) (*os.File, error) {
	const flags = unix.O_RDONLY | unix.O_NOFOLLOW | unix.O_NOCTTY | unix.O_NONBLOCK | unix.O_CLOEXEC
	if !c.AsCaller {
		fd, err := unix.Open(path, flags, 0)
		if err != nil {
			return nil, err
		}
		return os.NewFile(uintptr(fd), path), nil
	}
	runtime.LockOSThread()
	prevGID, _ := unix.SetfsgidRetGid(c.GID)
	prevUID, _ := unix.SetfsuidRetUid(c.UID)
	// setfs[ug]id answer with the previous value whatever happened; an
	// invalid id (-1) changes nothing and tells the current one.
	fd, err := -1, error(nil)
	if uid, _ := unix.SetfsuidRetUid(-1); uid != c.UID {
		err = errors.New("cannot take the caller's identity")
	} else if gid, _ := unix.SetfsgidRetGid(-1); gid != c.GID {
		err = errors.New("cannot take the caller's identity")
	} else {
		fd, err = unix.Open(path, flags, 0)
	}
	_, _ = unix.SetfsuidRetUid(prevUID)
	_, _ = unix.SetfsgidRetGid(prevGID)
	uid, _ := unix.SetfsuidRetUid(-1)
	gid, _ := unix.SetfsgidRetGid(-1)
	if uid == prevUID && gid == prevGID {
		runtime.UnlockOSThread()
	} // otherwise the thread stays locked and ends with this goroutine
	if err != nil {
		return nil, err
	}
	return os.NewFile(uintptr(fd), path), nil
}

// Load reads and checks the configuration file: the caller's own
// regular file (or root's when root runs VeerTun directly), no more than
// MaxSize bytes, checked on the open descriptor.
func Load(path string, c Caller) (*Config, error) {
	f, err := openAs(path, c)
	if err != nil {
		if errors.Is(err, unix.ELOOP) {
			return nil, errors.New("configuration file is a symlink")
		}
		return nil, errors.New("configuration file cannot be read")
	}
	defer f.Close()
	var st unix.Stat_t
	if err := unix.Fstat(int(f.Fd()), &st); err != nil {
		return nil, errors.New("configuration file cannot be read")
	}
	if st.Mode&unix.S_IFMT != unix.S_IFREG {
		return nil, errors.New("configuration is not a regular file")
	}
	if int(st.Uid) != c.UID {
		return nil, errors.New("configuration file is not the caller's")
	}
	if st.Size > MaxSize {
		return nil, errors.New("configuration file too large")
	}
	data, err := io.ReadAll(io.LimitReader(f, MaxSize+1))
	if err != nil {
		return nil, errors.New("configuration file cannot be read")
	}
	return Parse(data)
}

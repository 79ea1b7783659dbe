//go:build linux

// Package state keeps VeerTun's own files: the lock every mode holds while
// it changes anything, and the resolver's backup.
package state

import (
	"errors"
	"fmt"
	"os"

	"golang.org/x/sys/unix"
)

// Dir holds the lock and the resolver's backup. It is root's: created
// 0755 by root, refused when it is anything else (a symlink, another
// owner's, writable by others), so no other user can put a file of their
// choosing where VeerTun writes as root.
const Dir = "/run/orvelvpn"

const lockName = "veertun.lock"

// ErrBusy: another VeerTun holds the lock.
var ErrBusy = errors.New("another tunnel is running")

// OpenDir opens (creating it when missing) the state directory without
// following a symlink and checks it is root's.
func OpenDir() (int, error) { return openDir(Dir) }

func openDir(stateDir string) (int, error) {
	if err := unix.Mkdir(stateDir, 0o755); err != nil && !errors.Is(err, unix.EEXIST) {
		return -1, fmt.Errorf("%s: %v", stateDir, err)
	}
	fd, err := unix.Open(stateDir, unix.O_RDONLY|unix.O_DIRECTORY|unix.O_NOFOLLOW|unix.O_CLOEXEC, 0)
	if err != nil {
		return -1, fmt.Errorf("%s: %v", stateDir, err)
	}
	var st unix.Stat_t
	if err := unix.Fstat(fd, &st); err != nil {
		unix.Close(fd)
		return -1, fmt.Errorf("%s: %v", stateDir, err)
	}
	if st.Uid != 0 || st.Mode&0o022 != 0 {
		unix.Close(fd)
		return -1, fmt.Errorf("%s is not root's alone", stateDir)
	}
	return fd, nil
}

// TakeLock takes the exclusive lock every mode holds while it changes
// anything; a start holds it for its whole run (the descriptor stays open
// until the process ends). ErrBusy when another VeerTun holds it.
func TakeLock() (*os.File, error) { return takeLock(Dir) }

func takeLock(stateDir string) (*os.File, error) {
	dir, err := openDir(stateDir)
	if err != nil {
		return nil, err
	}
	defer unix.Close(dir)
	fd, err := unix.Openat(dir, lockName, unix.O_RDWR|unix.O_CREAT|unix.O_NOFOLLOW|unix.O_NOCTTY|unix.O_NONBLOCK|unix.O_CLOEXEC, 0o600)
	if err != nil {
		return nil, fmt.Errorf("lock: %v", err)
	}
	f := os.NewFile(uintptr(fd), stateDir+"/"+lockName)
	var st unix.Stat_t
	if err := unix.Fstat(fd, &st); err != nil || st.Mode&unix.S_IFMT != unix.S_IFREG || st.Uid != 0 {
		f.Close()
		return nil, errors.New("lock: not a regular file of root's")
	}
	if err := unix.Flock(fd, unix.LOCK_EX|unix.LOCK_NB); err != nil {
		f.Close()
		if errors.Is(err, unix.EWOULDBLOCK) {
			return nil, ErrBusy
		}
		return nil, fmt.Errorf("lock: %v", err)
	}
	return f, nil
}

//go:build linux

package state

import (
	"errors"
	"os"
	"path/filepath"
	"testing"

	"golang.org/x/sys/unix"
)

// rootDir makes a state directory as VeerTun would find it: root's, 0755.
func rootDir(t *testing.T) string {
	t.Helper()
	if os.Geteuid() != 0 {
		t.Skip("needs root: the state directory must be root's")
	}
	d := filepath.Join(t.TempDir(), "state")
	if err := os.Mkdir(d, 0o755); err != nil {
		t.Fatal(err)
	}
	return d
}

func TestLockIsHeldByOneRunAtATime(t *testing.T) {
	d := rootDir(t)
	first, err := takeLock(d)
	if err != nil {
		t.Fatalf("first lock: %v", err)
	}
	if f, err := takeLock(d); !errors.Is(err, ErrBusy) {
		if f != nil {
			f.Close()
		}
		t.Fatalf("second lock while the first is held: %v, want ErrBusy", err)
	}
	first.Close()
	again, err := takeLock(d)
	if err != nil {
		t.Fatalf("lock after the first run ended: %v", err)
	}
	again.Close()
}

func TestStateDirThatIsNotRootsAloneIsRefused(t *testing.T) {
	base := rootDir(t)
	writable := filepath.Join(base, "writable")
	if err := os.Mkdir(writable, 0o755); err != nil {
		t.Fatal(err)
	}
	if err := os.Chmod(writable, 0o777); err != nil {
		t.Fatal(err)
	}
	others := filepath.Join(base, "others")
	if err := os.Mkdir(others, 0o755); err != nil {
		t.Fatal(err)
	}
	if err := os.Chown(others, 12345, 12345); err != nil {
		t.Fatal(err)
	}
	real := filepath.Join(base, "real")
	if err := os.Mkdir(real, 0o755); err != nil {
		t.Fatal(err)
	}
	link := filepath.Join(base, "link")
	if err := os.Symlink(real, link); err != nil {
		t.Fatal(err)
	}
	for name, d := range map[string]string{
		"writable by others": writable, "another user's": others, "a symlink": link,
	} {
		if fd, err := openDir(d); err == nil {
			unix.Close(fd)
			t.Errorf("%s: accepted", name)
		}
		if f, err := takeLock(d); err == nil {
			f.Close()
			t.Errorf("%s: lock taken", name)
		}
	}
	// A lock file someone else put there is not taken either.
	if err := os.WriteFile(filepath.Join(real, lockName), nil, 0o600); err != nil {
		t.Fatal(err)
	}
	if err := os.Chown(filepath.Join(real, lockName), 12345, 12345); err != nil {
		t.Fatal(err)
	}
	if f, err := takeLock(real); err == nil {
		f.Close()
		t.Error("another user's lock file: lock taken")
	}
}

func TestMissingStateDirIsCreatedRootsAlone(t *testing.T) {
	d := filepath.Join(rootDir(t), "new")
	f, err := takeLock(d)
	if err != nil {
		t.Fatal(err)
	}
	f.Close()
	st, err := os.Lstat(d)
	if err != nil {
		t.Fatal(err)
	}
	if !st.IsDir() || st.Mode().Perm()&0o022 != 0 {
		t.Fatalf("created as %v", st.Mode())
	}
}

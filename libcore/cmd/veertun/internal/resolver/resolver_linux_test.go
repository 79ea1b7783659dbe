//go:build linux

package resolver

import (
	"net/netip"
	"os"
	"path/filepath"
	"runtime"
	"strings"
	"testing"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/state"
)

// inOwnMounts runs f on a thread in a mount namespace of its own, where
// /etc/resolv.conf is a file of the test's (bind-mounted, as in a container)
// and the state directory is empty. The thread is never given back.
func inOwnMounts(t *testing.T, original string, f func()) {
	t.Helper()
	if os.Geteuid() != 0 {
		t.Skip("needs root")
	}
	conf := filepath.Join(t.TempDir(), "resolv.conf")
	if err := os.WriteFile(conf, []byte(original), 0o644); err != nil {
		t.Fatal(err)
	}
	done := make(chan struct{})
	go func() {
		defer close(done)
		runtime.LockOSThread() // not unlocked: the thread ends with the goroutine
		if err := unix.Unshare(unix.CLONE_NEWNS | unix.CLONE_FS); err != nil {
			t.Errorf("unshare: %v", err)
			return
		}
		if err := unix.Mount("", "/", "", unix.MS_REC|unix.MS_PRIVATE, ""); err != nil {
			t.Errorf("private mounts: %v", err)
			return
		}
		if err := unix.Mount(conf, resolvConf, "", unix.MS_BIND, ""); err != nil {
			t.Errorf("bind %s: %v", resolvConf, err)
			return
		}
		if err := os.MkdirAll(state.Dir, 0o755); err != nil {
			t.Errorf("%s: %v", state.Dir, err)
			return
		}
		if err := unix.Mount("tmpfs", state.Dir, "tmpfs", 0, "mode=0755"); err != nil {
			t.Errorf("tmpfs on %s: %v", state.Dir, err)
			return
		}
		f()
	}()
	<-done
}

const original = "search lan\nnameserver 192.168.1.1\noptions edns0\n"

func read(t *testing.T) string {
	data, err := os.ReadFile(resolvConf)
	if err != nil {
		t.Error(err)
	}
	return string(data)
}

func TestResolverFileIsPointedAndPutBack(t *testing.T) {
	inOwnMounts(t, original, func() {
		if err := pointFile(netip.MustParseAddr("8.8.8.8")); err != nil {
			t.Errorf("point: %v", err)
			return
		}
		if got := read(t); got != string(tunnelResolvConf([]byte(original), netip.MustParseAddr("8.8.8.8"))) {
			t.Errorf("while connected:\n%s", got)
		}
		// A crashed run's backup is found by the next one.
		if err := Restore(); err != nil {
			t.Errorf("restore: %v", err)
		}
		if got := read(t); got != original {
			t.Errorf("after the stop:\n%s", got)
		}
		// Nothing kept: a second restore changes nothing.
		if err := Restore(); err != nil || read(t) != original {
			t.Errorf("second restore: %v", err)
		}
	})
}

func TestResolverFileRewrittenSinceIsLeftAlone(t *testing.T) {
	inOwnMounts(t, original, func() {
		if err := pointFile(netip.MustParseAddr("8.8.8.8")); err != nil {
			t.Errorf("point: %v", err)
			return
		}
		// The network manager wrote its own while the tunnel was up.
		newer := "nameserver 10.0.0.1\n"
		if err := os.WriteFile(resolvConf, []byte(newer), 0o644); err != nil {
			t.Error(err)
			return
		}
		if err := Restore(); err != nil {
			t.Errorf("restore: %v", err)
		}
		if got := read(t); got != newer {
			t.Errorf("a newer file was overwritten:\n%s", got)
		}
		entries, _ := os.ReadDir(state.Dir)
		for _, e := range entries {
			if strings.HasPrefix(e.Name(), "resolv.conf") {
				t.Errorf("backup %s kept after the restore", e.Name())
			}
		}
	})
}

// A rewrite while connected is pointed back at the tunnel's DNS, and what
// was written is what the stop puts back. (The watch itself, inotify and
// its timing, is run by the namespace test with the real program: the
// mount namespace here is this thread's only.)
func TestRewriteWhileConnectedIsPointedBack(t *testing.T) {
	inOwnMounts(t, original, func() {
		dns := netip.MustParseAddr("8.8.8.8")
		if err := pointFile(dns); err != nil {
			t.Errorf("point: %v", err)
			return
		}
		w := &watcher{dns: dns}
		w.check() // VeerTun's own content: nothing to do
		if got := read(t); got != string(tunnelResolvConf([]byte(original), dns)) {
			t.Errorf("own content changed:\n%s", got)
		}
		renewed := "search corp\nnameserver 10.0.0.1\n"
		if err := os.WriteFile(resolvConf, []byte(renewed), 0o644); err != nil {
			t.Error(err)
			return
		}
		w.check()
		if got := read(t); got != string(tunnelResolvConf([]byte(renewed), dns)) {
			t.Errorf("not pointed back:\n%s", got)
		}
		if err := Restore(); err != nil {
			t.Errorf("restore: %v", err)
		}
		if got := read(t); got != renewed {
			t.Errorf("after the stop, want the renewed content:\n%s", got)
		}
		// The replacement's temporary file is gone.
		entries, _ := os.ReadDir(filepath.Dir(resolvConf))
		for _, e := range entries {
			if strings.Contains(e.Name(), ".veertun") {
				t.Errorf("temporary file %s left", e.Name())
			}
		}
	})
}

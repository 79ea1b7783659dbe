//go:build linux

package firewall

import (
	"net/netip"
	"os"
	"os/exec"
	"runtime"
	"strings"
	"testing"

	"orvelvpn/libcore/cmd/veertun/internal/config"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/tool"
)

// inOwnNetns runs f on a thread in a network namespace of its own; the
// tools f starts inherit it. The thread is never given back to other
// goroutines.
func inOwnNetns(t *testing.T, f func()) {
	t.Helper()
	if os.Geteuid() != 0 {
		t.Skip("needs root")
	}
	if _, err := tool.Find("nft"); err != nil {
		t.Skip("needs nft")
	}
	done := make(chan struct{})
	go func() {
		defer close(done)
		runtime.LockOSThread() // not unlocked: the thread ends with the goroutine
		if err := unix.Unshare(unix.CLONE_NEWNET); err != nil {
			t.Errorf("unshare: %v", err)
			return
		}
		f()
	}()
	<-done
}

func TestKillSwitchIsPutInPlaceReplacedAndRemoved(t *testing.T) {
	inOwnNetns(t, func() {
		if Present() {
			t.Error("a table in a new namespace")
		}
		if err := Delete(); err != nil {
			t.Errorf("deleting no table: %v", err)
		}
		block := KillSwitch{Bypass: []config.Bypass{{Addr: netip.MustParseAddr("203.0.113.5"), Proto: "tcp", PortLo: 443, PortHi: 443}}}
		if err := Apply(block); err != nil {
			t.Errorf("block: %v", err)
			return
		}
		if !Present() {
			t.Error("no table after the block")
			return
		}
		// A start replaces the block's table in one transaction.
		block.Device = "tun7"
		if err := Apply(block); err != nil {
			t.Errorf("replacing: %v", err)
			return
		}
		nft, _ := tool.Find("nft")
		out, err := exec.Command(nft, "list", "ruleset").Output()
		if err != nil {
			t.Errorf("nft list ruleset: %v", err)
		}
		if text := string(out); strings.Count(text, "table inet "+Table) != 1 || !strings.Contains(text, `oifname "tun7" accept`) {
			t.Errorf("not the one replacing table:\n%s", text)
		}
		if err := Delete(); err != nil {
			t.Errorf("delete: %v", err)
			return
		}
		if Present() {
			t.Error("table still there after the delete")
		}
	})
}

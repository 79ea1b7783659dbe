//go:build linux

package config

import (
	"os"
	"path/filepath"
	"strings"
	"testing"
)

func TestLoadConfig(t *testing.T) {
	me := Caller{UID: os.Getuid(), GID: os.Getgid()}
	dir := t.TempDir()
	write := func(name, text string) string {
		p := filepath.Join(dir, name)
		if err := os.WriteFile(p, []byte(text), 0o600); err != nil {
			t.Fatal(err)
		}
		return p
	}
	good := write("good.yaml", goodConfig)
	if _, err := Load(good, me); err != nil {
		t.Fatalf("good file refused: %v", err)
	}
	link := filepath.Join(dir, "link.yaml")
	if err := os.Symlink(good, link); err != nil {
		t.Fatal(err)
	}
	bad := map[string]struct {
		path string
		c    Caller
	}{
		"too large":            {write("big.yaml", goodConfig+strings.Repeat("#\n", MaxSize)), me},
		"missing":              {filepath.Join(dir, "none.yaml"), me},
		"a directory":          {dir, me},
		"a device":             {"/dev/zero", me},
		"a symlink to my file": {link, me},
		"someone else's file":  {good, Caller{UID: me.UID + 1, GID: me.GID}},
	}
	// A FIFO nobody writes to would block an ordinary open for good.
	if fifo := filepath.Join(dir, "fifo"); mkfifo(fifo) == nil {
		bad["a FIFO"] = struct {
			path string
			c    Caller
		}{fifo, me}
	}
	for name, tc := range bad {
		if _, err := Load(tc.path, tc.c); err == nil {
			t.Errorf("%s: accepted", name)
		}
	}
}

// As root, with the caller's identity: the file is opened with the
// caller's rights, so a file only root may read is not read at all, even
// when it would pass every later check.
func TestLoadConfigAsCaller(t *testing.T) {
	if os.Geteuid() != 0 {
		t.Skip("needs root")
	}
	const uid, gid = 12345, 12345
	user := Caller{UID: uid, GID: gid, AsCaller: true}
	dir := t.TempDir()
	for _, d := range []string{filepath.Dir(dir), dir} {
		if err := os.Chmod(d, 0o755); err != nil {
			t.Fatal(err)
		}
	}
	write := func(name string, owner, mode int) string {
		p := filepath.Join(dir, name)
		if err := os.WriteFile(p, []byte(goodConfig), 0o600); err != nil {
			t.Fatal(err)
		}
		if err := os.Chown(p, owner, gid); err != nil {
			t.Fatal(err)
		}
		if err := os.Chmod(p, os.FileMode(mode)); err != nil {
			t.Fatal(err)
		}
		return p
	}
	mine := write("mine.yaml", uid, 0o600)
	if _, err := Load(mine, user); err != nil {
		t.Fatalf("the caller's own file refused: %v", err)
	}
	// Owned by the caller but unreadable to them: root could read it, the
	// caller cannot, so it is not read.
	locked := write("locked.yaml", uid, 0o000)
	if _, err := Load(locked, user); err == nil {
		t.Error("a file the caller cannot read was read")
	}
	rootOnly := write("root.yaml", 0, 0o600)
	link := filepath.Join(dir, "link.yaml")
	if err := os.Symlink(mine, link); err != nil {
		t.Fatal(err)
	}
	readable := write("readable.yaml", 23456, 0o644)
	for name, p := range map[string]string{
		"root's file":                  rootOnly,
		"a symlink to the own file":    link,
		"another user's readable file": readable,
		"a device":                     "/dev/zero",
	} {
		if _, err := Load(p, user); err == nil {
			t.Errorf("%s: accepted", name)
		}
	}
	// The identity is back: root opens root's file again on this goroutine.
	if _, err := Load(rootOnly, Caller{}); err != nil {
		t.Errorf("root's own file after the switch: %v", err)
	}
}

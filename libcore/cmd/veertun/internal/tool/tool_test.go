package tool

import (
	"os"
	"path/filepath"
	"strings"
	"testing"
)

// withDirs points the look-up at a directory of the test's own.
func withDirs(t *testing.T, d ...string) {
	old := dirs
	dirs = d
	t.Cleanup(func() { dirs = old })
}

func script(t *testing.T, dir, name, body string, mode os.FileMode) {
	t.Helper()
	if err := os.WriteFile(filepath.Join(dir, name), []byte("#!/bin/sh\n"+body), mode); err != nil {
		t.Fatal(err)
	}
}

func TestFindTakesOnlyExecutableFilesOfTheSystemDirectories(t *testing.T) {
	first, second := t.TempDir(), t.TempDir()
	withDirs(t, first, second)
	script(t, first, "plain", "", 0o644)
	script(t, second, "plain", "", 0o755)
	if err := os.Mkdir(filepath.Join(first, "dir"), 0o755); err != nil {
		t.Fatal(err)
	}
	if p, err := Find("plain"); err != nil || p != second+"/plain" {
		t.Errorf("Find(plain) = %q, %v; want the executable one in %s", p, err, second)
	}
	if _, err := Find("dir"); err == nil {
		t.Error("a directory was taken as a tool")
	}
	// A PATH of the caller's choosing changes nothing.
	theirs := t.TempDir()
	script(t, theirs, "nft", "", 0o755)
	t.Setenv("PATH", theirs)
	if p, err := Find("nft"); err == nil {
		t.Errorf("found %s outside the system directories", p)
	}
}

func TestRunGivesInputAndReportsWhatTheToolSaid(t *testing.T) {
	d := t.TempDir()
	withDirs(t, d)
	// The tool sees the fixed environment and its input.
	script(t, d, "echoback", `read line; [ "$line" = "hello" ] && [ "$LC_ALL" = C ] && [ -z "$SECRET" ]`, 0o755)
	t.Setenv("SECRET", "x")
	if err := Run("echoback", nil, "hello\n"); err != nil {
		t.Errorf("echoback: %v", err)
	}
	script(t, d, "fails", `echo "no such table: $1" >&2; exit 2`, 0o755)
	err := Run("fails", []string{"killswitch"}, "")
	if err == nil || !strings.Contains(err.Error(), "exit status 2: no such table: killswitch") {
		t.Errorf("fails: %v", err)
	}
	script(t, d, "chatty", `head -c 5000 /dev/zero | tr '\0' x; exit 1`, 0o755)
	if err := Run("chatty", nil, ""); err == nil {
		t.Error("chatty: no error")
	} else if len(err.Error()) > 400 {
		t.Errorf("chatty: a long message is not cut: %d bytes", len(err.Error()))
	}
	if err := Run("missing", nil, ""); err == nil || err.Error() != "missing not found" {
		t.Errorf("missing: %v", err)
	}
}

// Package tool runs the system's network tools (nft, resolvectl) for VeerTun,
// which runs as root for an unprivileged caller.
package tool

import (
	"bytes"
	"fmt"
	"os"
	"os/exec"
	"strings"
)

// Tools are looked up in the system's directories, never through a PATH
// the caller chose.
var dirs = []string{"/usr/sbin", "/usr/bin", "/sbin", "/bin"}

// Find gives the path of the tool name in the system's directories.
func Find(name string) (string, error) {
	for _, d := range dirs {
		p := d + "/" + name
		if st, err := os.Stat(p); err == nil && st.Mode().IsRegular() && st.Mode()&0o111 != 0 {
			return p, nil
		}
	}
	return "", fmt.Errorf("%s not found", name)
}

// Run runs the tool name with args and stdin (none when empty), in a fixed
// environment. A failure carries the start of what the tool said.
func Run(name string, args []string, stdin string) error {
	path, err := Find(name)
	if err != nil {
		return err
	}
	cmd := exec.Command(path, args...)
	cmd.Env = []string{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}
	if stdin != "" {
		cmd.Stdin = strings.NewReader(stdin)
	}
	var out bytes.Buffer
	cmd.Stdout, cmd.Stderr = &out, &out
	if err := cmd.Run(); err != nil {
		msg := strings.TrimSpace(out.String())
		if len(msg) > 300 {
			msg = msg[:300]
		}
		return fmt.Errorf("%v: %s", err, msg)
	}
	return nil
}

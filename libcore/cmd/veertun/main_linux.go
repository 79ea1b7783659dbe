//go:build linux

// VeerTun, the Linux tunnel program: the client runs it elevated, and it
// carries the machine's traffic to the client's SOCKS5 inbound until told to
// stop. The work is done by the packages under internal/; this is the
// protocol with the client.
package main

import (
	"bufio"
	"errors"
	"log"
	"os"
	"os/signal"
	"runtime"
	"strings"
	"syscall"
	"time"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/config"
	"orvelvpn/libcore/cmd/veertun/internal/state"
	"orvelvpn/libcore/cmd/veertun/internal/tunnel"
)

// The client talks to VeerTun over stdin and stdout; stdout carries nothing
// but the answers (READY, STOPPED, CLEAN, ERROR). Everything else that would
// write to the process's stdout (the engine's log among others) is sent to
// stderr: fd 1 is made a copy of fd 2 and the answers go to a private copy of
// the original stdout.
var answers *os.File

func answer(line string) {
	if answers == nil {
		return
	}
	// One answer is one line, whatever a tool's message held.
	line = strings.Join(strings.Fields(line), " ")
	_, _ = answers.WriteString(line + "\n")
	_ = answers.Sync()
}

func main() {
	log.SetFlags(log.Ltime | log.Lmicroseconds)
	log.SetPrefix("VeerTun: ")
	// A client gone away must not end the process by SIGPIPE before it has
	// put the routes back.
	signal.Ignore(syscall.SIGPIPE)
	// The tunnel's work is copying between descriptors; the core it feeds
	// does the cryptography. Half the processors for the tunnel keeps the
	// two from crowding each other out (measured: on two processors, one
	// for the tunnel carries more than two).
	if os.Getenv("GOMAXPROCS") == "" {
		runtime.GOMAXPROCS(max(1, runtime.NumCPU()/2))
	}
	if fd, err := unix.Dup(1); err == nil {
		unix.CloseOnExec(fd)
		answers = os.NewFile(uintptr(fd), "answers")
		_ = unix.Dup3(2, 1, 0)
	} else {
		answers = os.Stdout
	}
	os.Exit(run(os.Args[1:]))
}

// exitBusy is the exit status of any mode that found another VeerTun
// holding the lock.
const exitBusy = 3

func run(args []string) int {
	opts, err := config.ParseArgs(args)
	if err != nil {
		log.Printf("%v (%s)", err, config.Usage)
		answer("ERROR " + err.Error())
		return 1
	}
	// Nothing is changed before the lock is held: a second VeerTun or a
	// cleanup must not take away a running tunnel's routes or kill switch.
	lock, err := state.TakeLock()
	if errors.Is(err, state.ErrBusy) {
		log.Printf("another VeerTun is running: nothing changed")
		answer("BUSY another tunnel is running")
		return exitBusy
	}
	if err != nil {
		log.Printf("%v", err)
		answer("ERROR " + err.Error())
		return 1
	}
	defer lock.Close()

	switch {
	case opts.Cleanup:
		if err := tunnel.RemoveLeftovers(!opts.KeepKillSwitch); err != nil {
			log.Printf("cleanup: %v", err)
			answer("ERROR cleanup incomplete")
			return 1
		}
		answer("CLEAN")
		return 0
	case opts.Block:
		if err := tunnel.Block(opts); err != nil {
			log.Printf("block: %v", err)
			answer("ERROR " + err.Error())
			return 1
		}
		answer("BLOCKED")
		return 0
	}

	caller, err := config.CallerFromEnv()
	if err != nil {
		answer("ERROR " + err.Error())
		return 1
	}
	cfg, err := config.Load(opts.ConfigPath, caller)
	if err != nil {
		answer("ERROR " + err.Error())
		return 1
	}

	// Signals are caught from here on, so that a stop during the setup
	// still leaves the machine as it was.
	sigs := make(chan os.Signal, 1)
	signal.Notify(sigs, syscall.SIGTERM, syscall.SIGINT, syscall.SIGHUP)

	start := time.Now()
	t := tunnel.New(cfg, opts)
	if err := t.Setup(); err != nil {
		log.Printf("setup failed: %v", err)
		// A kill switch found in place (the client's block, or a crashed
		// run's) stays in place: a failed start leaves it as it found it.
		t.Teardown(t.FoundKillSwitch())
		answer("ERROR " + err.Error())
		return 1
	}
	log.Printf("ready in %v", time.Since(start).Round(time.Millisecond))
	answer("READY " + cfg.Name)

	lines := make(chan string)
	go func() {
		sc := bufio.NewScanner(os.Stdin)
		for sc.Scan() {
			lines <- strings.TrimSpace(sc.Text())
		}
		close(lines)
	}()
	for {
		select {
		case s := <-sigs:
			log.Printf("%v: stopping", s)
			t.Teardown(false)
			answer("STOPPED")
			return 0
		case line, ok := <-lines:
			if !ok {
				// The client is gone without a stop: the tunnel goes, the
				// kill switch stays until a cleanup or the next start.
				log.Printf("stdin closed: tearing down, kill switch kept")
				t.Teardown(true)
				return 0
			}
			if line == "stop" {
				t.Teardown(false)
				answer("STOPPED")
				return 0
			}
			if line != "" {
				log.Printf("unknown command ignored")
			}
		}
	}
}

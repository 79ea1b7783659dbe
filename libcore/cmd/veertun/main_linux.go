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
	"sync"
	"syscall"
	"time"

	"golang.org/x/sys/unix"

	"orvelvpn/libcore/cmd/veertun/internal/config"
	"orvelvpn/libcore/cmd/veertun/internal/state"
	"orvelvpn/libcore/cmd/veertun/internal/tunnel"
)

// The client talks to VeerTun over stdin and stdout; stdout carries nothing
// but the answers (READY, ALIVE, STOPPED, CLEAN, BLOCKED, BUSY, ERROR).
// Everything else that would
// write to the process's stdout (the engine's log among others) is sent to
// stderr: fd 1 is made a copy of fd 2 and the answers go to a private copy of
// the original stdout.
var (
	answers   *os.File
	answersMu sync.Mutex
)

// heartbeat is how often a running tunnel says ALIVE: a client that misses
// several in a row takes the tunnel as lost (stopped, hung).
const heartbeat = 2 * time.Second

func answer(line string) {
	if answers == nil {
		return
	}
	answersMu.Lock()
	defer answersMu.Unlock()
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
	ownSession()
	if fd, err := unix.Dup(1); err == nil {
		unix.CloseOnExec(fd)
		answers = os.NewFile(uintptr(fd), "answers")
		_ = unix.Dup3(2, 1, 0)
	} else {
		answers = os.Stdout
	}
	os.Exit(run(os.Args[1:]))
}

// ownSession puts VeerTun in a session of its own, without a controlling
// terminal, so that a terminal's hang-up (closing the window the client was
// started from) never reaches it. A process group leader cannot start a
// session; there a hang-up is taken like the client gone (see run).
func ownSession() {
	if sid, err := unix.Getsid(0); err == nil && sid == os.Getpid() {
		return
	}
	if _, err := unix.Setsid(); err != nil {
		log.Printf("no session of its own (%v): a hang-up keeps the kill switch", err)
	}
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
		// The answer says whether a block was found (kept) or had to be
		// put back (placed): the client checks a block it reports this way.
		kept, err := tunnel.Block(opts)
		if err != nil {
			log.Printf("block: %v", err)
			answer("ERROR " + err.Error())
			return 1
		}
		if kept {
			answer("BLOCKED kept")
		} else {
			answer("BLOCKED placed")
		}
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
	alive := make(chan struct{})
	beating := make(chan struct{})
	go func() {
		defer close(beating)
		tick := time.NewTicker(heartbeat)
		defer tick.Stop()
		for {
			select {
			case <-alive:
				return
			case <-tick.C:
				answer("ALIVE")
			}
		}
	}()
	// The heartbeat ends before the last answer, so that nothing follows it.
	stopBeat := func() {
		close(alive)
		<-beating
	}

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
			if s == syscall.SIGHUP {
				// A hang-up is the client's terminal gone, and the
				// client with it: as with stdin closed, the tunnel goes
				// and the kill switch stays.
				log.Printf("hang-up: tearing down, kill switch kept")
				stopBeat()
				t.Teardown(true)
				return 0
			}
			log.Printf("%v: stopping", s)
			stopBeat()
			t.Teardown(false)
			answer("STOPPED")
			return 0
		case line, ok := <-lines:
			if !ok {
				// The client is gone without a stop: the tunnel goes, the
				// kill switch stays until a cleanup or the next start.
				log.Printf("stdin closed: tearing down, kill switch kept")
				stopBeat()
				t.Teardown(true)
				return 0
			}
			if line == "stop" {
				stopBeat()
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

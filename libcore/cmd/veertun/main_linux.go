//go:build linux

package main

import (
	"bufio"
	"bytes"
	"errors"
	"fmt"
	"io/fs"
	"log"
	"net"
	"net/netip"
	"os"
	"os/exec"
	"os/signal"
	"runtime"
	"strconv"
	"strings"
	"syscall"
	"time"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"

	_ "github.com/xtls/xray-core/app/dispatcher"
	_ "github.com/xtls/xray-core/app/log"
	_ "github.com/xtls/xray-core/app/policy"
	_ "github.com/xtls/xray-core/app/proxyman/inbound"
	_ "github.com/xtls/xray-core/app/proxyman/outbound"
	_ "github.com/xtls/xray-core/app/router"
	_ "github.com/xtls/xray-core/proxy/blackhole"
	_ "github.com/xtls/xray-core/proxy/socks"
	_ "github.com/xtls/xray-core/transport/internet/tagged/taggedimpl"
	_ "github.com/xtls/xray-core/transport/internet/tcp"
	_ "github.com/xtls/xray-core/transport/internet/udp"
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
	opts, err := parseArgs(args)
	if err != nil {
		log.Printf("%v (%s)", err, usage)
		answer("ERROR " + err.Error())
		return 1
	}
	// Nothing is changed before the lock is held: a second VeerTun or a
	// cleanup must not take away a running tunnel's routes or kill switch.
	lock, err := takeLock()
	if errors.Is(err, errBusy) {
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
		if err := removeLeftovers(!opts.KeepKillSwitch); err != nil {
			log.Printf("cleanup: %v", err)
			answer("ERROR cleanup incomplete")
			return 1
		}
		answer("CLEAN")
		return 0
	case opts.Block:
		if err := block(opts); err != nil {
			log.Printf("block: %v", err)
			answer("ERROR " + err.Error())
			return 1
		}
		answer("BLOCKED")
		return 0
	}

	caller, err := callerFromEnv()
	if err != nil {
		answer("ERROR " + err.Error())
		return 1
	}
	cfg, err := loadConfig(opts.ConfigPath, caller)
	if err != nil {
		answer("ERROR " + err.Error())
		return 1
	}

	// Signals are caught from here on, so that a stop during the setup
	// still leaves the machine as it was.
	sigs := make(chan os.Signal, 1)
	signal.Notify(sigs, syscall.SIGTERM, syscall.SIGINT, syscall.SIGHUP)

	start := time.Now()
	t := &tunnel{cfg: cfg, opts: opts}
	if err := t.setup(); err != nil {
		log.Printf("setup failed: %v", err)
		// A kill switch found in place (the client's block, or a crashed
		// run's) stays in place: a failed start leaves it as it found it.
		t.teardown(t.foundKillSwitch)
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
			t.teardown(false)
			answer("STOPPED")
			return 0
		case line, ok := <-lines:
			if !ok {
				// The client is gone without a stop: the tunnel goes, the
				// kill switch stays until a cleanup or the next start.
				log.Printf("stdin closed: tearing down, kill switch kept")
				t.teardown(true)
				return 0
			}
			if line == "stop" {
				t.teardown(false)
				answer("STOPPED")
				return 0
			}
			if line != "" {
				log.Printf("unknown command ignored")
			}
		}
	}
}

// block puts the kill switch in place without a tunnel: only the proxy
// servers (and the connected private subnets) can be reached until a start
// replaces it or a cleanup removes it.
func block(opts Options) error {
	bypass, notes := filterBypass(opts.Bypass, opts.DNS)
	for _, n := range notes {
		log.Print(n)
	}
	local, err := connectedLocalSubnets("")
	if err != nil {
		return fmt.Errorf("reading addresses: %v", err)
	}
	if err := runTool("nft", []string{"-f", "-"}, killSwitchRuleset(KillSwitch{Bypass: bypass, Local: local})); err != nil {
		return fmt.Errorf("kill switch: %v", err)
	}
	log.Printf("kill switch in place without a tunnel")
	return nil
}

// tunnel is what one run has put in place, so that it can be taken back.
type tunnel struct {
	cfg  *Config
	opts Options

	engine          *engine
	link            netlink.Link
	routes          []netlink.Route
	rules           []*netlink.Rule
	ownsDevice      bool // the device is ours to delete
	resolved        bool // resolvectl configured the device
	resolvConf      bool // resolv.conf was pointed at the tunnel's DNS
	killSwitch      bool
	foundKillSwitch bool // a kill switch table was in place before the start
}

func (t *tunnel) setup() error {
	bypass, notes := filterBypass(t.opts.Bypass, t.opts.DNS)
	for _, n := range notes {
		log.Print(n)
	}
	// With the kill switch asked for again, a table left by a client that
	// died (or put in place by --block) stays until the new one replaces it
	// in one nft transaction, so there is no moment without it. The new one
	// comes first, before the device and the routes.
	t.killSwitch = t.opts.KillSwitch
	t.foundKillSwitch = t.opts.KillSwitch && killSwitchPresent()
	if err := removeLeftovers(!t.opts.KillSwitch); err != nil {
		return fmt.Errorf("leftovers of an earlier run: %v", err)
	}
	local, err := connectedLocalSubnets(t.cfg.Name)
	if err != nil {
		return fmt.Errorf("reading addresses: %v", err)
	}
	if t.opts.KillSwitch {
		ks := KillSwitch{Device: t.cfg.Name, Bypass: bypass, Local: local}
		if err := runTool("nft", []string{"-f", "-"}, killSwitchRuleset(ks)); err != nil {
			return fmt.Errorf("kill switch: %v", err)
		}
	}
	if _, err := netlink.LinkByName(t.cfg.Name); err == nil {
		return errors.New("an interface of that name exists")
	}
	if t.cfg.MultiQueue {
		log.Printf("multi-queue is not supported by the tunnel engine: one queue is used")
	}

	t.ownsDevice = true
	engine, err := startEngine(t.cfg)
	if err != nil {
		return fmt.Errorf("tunnel engine: %v", err)
	}
	t.engine = engine
	link, err := netlink.LinkByName(t.cfg.Name)
	if err != nil {
		return fmt.Errorf("tunnel device missing: %v", err)
	}
	t.link = link

	if err := netlink.AddrAdd(link, &netlink.Addr{IPNet: prefixNet(netip.PrefixFrom(t.cfg.IPv4, 15))}); err != nil {
		return fmt.Errorf("IPv4 address: %v", err)
	}
	ipv6 := ipv6Enabled(t.cfg.Name)
	if ipv6 {
		a := &netlink.Addr{IPNet: prefixNet(netip.PrefixFrom(t.cfg.IPv6, 64)), Flags: unix.IFA_F_NODAD}
		if err := netlink.AddrAdd(link, a); err != nil {
			return fmt.Errorf("IPv6 address: %v", err)
		}
	}
	if err := netlink.LinkSetUp(link); err != nil {
		return fmt.Errorf("device up: %v", err)
	}

	plan, notes := planRouting(PlanInput{
		IPv6: ipv6, KernelIPv6: kernelIPv6(), Bypass: bypass, DNS: t.opts.DNS, Local: local,
	})
	for _, n := range notes {
		log.Print(n)
	}
	for _, p := range plan.Routes {
		r := t.netlinkRoute(p)
		if err := netlink.RouteAdd(&r); err != nil {
			return fmt.Errorf("route %s: %v", p, err)
		}
		t.routes = append(t.routes, r)
	}
	for _, p := range plan.Rules {
		r := netlinkRule(p)
		if err := netlink.RuleAdd(r); err != nil {
			return fmt.Errorf("rule %s: %v", p, err)
		}
		t.rules = append(t.rules, r)
	}

	if resolvedRunning() {
		// resolvectl is handed the device's index: a name could be read
		// as an option.
		dev, dns := strconv.Itoa(link.Attrs().Index), t.opts.DNS.String()
		t.resolved = true
		for _, args := range [][]string{
			{"dns", dev, dns}, {"domain", dev, "~."}, {"default-route", dev, "yes"},
		} {
			if err := runTool("resolvectl", args, ""); err != nil {
				return fmt.Errorf("resolvectl %s: %v", args[0], err)
			}
		}
	} else {
		t.resolvConf = true
		if err := pointResolver(t.opts.DNS); errors.Is(err, fs.ErrNotExist) {
			// Without a resolv.conf the C library asks loopback.
			log.Printf("resolver: no %s: left as it is", resolvConf)
		} else if err != nil {
			return fmt.Errorf("resolver: %v", err)
		}
	}
	return nil
}

// teardown takes back what setup did. keepKillSwitch leaves the kill switch
// table in place (the client died; traffic stays blocked until it cleans up).
func (t *tunnel) teardown(keepKillSwitch bool) {
	for i := len(t.rules) - 1; i >= 0; i-- {
		if err := netlink.RuleDel(t.rules[i]); err != nil && !errors.Is(err, unix.ENOENT) {
			log.Printf("deleting rule %v: %v", t.rules[i], err)
		}
	}
	t.rules = nil
	for i := len(t.routes) - 1; i >= 0; i-- {
		if err := netlink.RouteDel(&t.routes[i]); err != nil && !errors.Is(err, unix.ESRCH) {
			log.Printf("deleting route %s: %v", t.routes[i].Dst, err)
		}
	}
	t.routes = nil
	if t.resolved {
		if err := runTool("resolvectl", []string{"revert", strconv.Itoa(t.link.Attrs().Index)}, ""); err != nil {
			log.Printf("resolvectl revert: %v", err)
		}
		t.resolved = false
	}
	if t.resolvConf {
		if err := restoreResolver(); err != nil {
			log.Printf("resolver: %v", err)
		}
		t.resolvConf = false
	}
	if t.engine != nil {
		t.engine.close()
		t.engine = nil
	}
	// The device goes with the engine's descriptor; should it still be
	// there, deleting the link takes it away now rather than when the
	// process ends. A device of that name found before the start is someone
	// else's and stays.
	if t.ownsDevice {
		if link, err := netlink.LinkByName(t.cfg.Name); err == nil && link.Type() == "tuntap" {
			if err := netlink.LinkDel(link); err != nil {
				log.Printf("deleting the device: %v", err)
			}
		}
		t.ownsDevice = false
	}
	if t.killSwitch && !keepKillSwitch {
		if err := deleteKillSwitch(); err != nil {
			log.Printf("kill switch: %v", err)
		}
		t.killSwitch = false
	}
}

func (t *tunnel) netlinkRoute(p PlannedRoute) netlink.Route {
	r := netlink.Route{
		Dst:      prefixNet(p.Dst),
		Table:    tunnelTable,
		Protocol: routeProtocol,
	}
	if p.Unreachable {
		r.Type = unix.RTN_UNREACHABLE
	} else {
		r.LinkIndex = t.link.Attrs().Index
		if p.Dst.Addr().Is4() {
			r.Scope = netlink.SCOPE_LINK
		}
	}
	return r
}

func netlinkRule(p PlannedRule) *netlink.Rule {
	r := netlink.NewRule()
	r.Priority = p.Priority
	r.Table = p.Table
	r.Protocol = routeProtocol
	r.Family = netlink.FAMILY_V4
	if p.IPv6 {
		r.Family = netlink.FAMILY_V6
	}
	if p.Dst.IsValid() {
		r.Dst = prefixNet(p.Dst)
	}
	return r
}

func prefixNet(p netip.Prefix) *net.IPNet {
	return &net.IPNet{IP: net.IP(p.Addr().AsSlice()), Mask: net.CIDRMask(p.Bits(), p.Addr().BitLen())}
}

// connectedLocalSubnets: the private and link-local subnets of the
// machine's interfaces but loopback and the tunnel device.
func connectedLocalSubnets(device string) ([]netip.Prefix, error) {
	addrs, err := netlink.AddrList(nil, netlink.FAMILY_ALL)
	if err != nil {
		return nil, err
	}
	names := map[int]string{}
	var connected []netip.Prefix
	for _, a := range addrs {
		if a.IPNet == nil {
			continue
		}
		name, ok := names[a.LinkIndex]
		if !ok {
			if link, err := netlink.LinkByIndex(a.LinkIndex); err == nil {
				name = link.Attrs().Name
				if link.Attrs().Flags&net.FlagLoopback != 0 {
					name = "lo"
				}
			}
			names[a.LinkIndex] = name
		}
		if name == "lo" || name == device {
			continue
		}
		ip, ok := netip.AddrFromSlice(a.IP)
		if !ok {
			continue
		}
		ones, _ := a.Mask.Size()
		connected = append(connected, netip.PrefixFrom(ip.Unmap(), ones).Masked())
	}
	return localSubnets(connected), nil
}

// removeLeftovers takes back what any run left: the policy rules and the
// tunnel table's routes (everything of our protocol), the main-table routes
// of earlier versions, the resolver change, and the kill switch table unless
// it is to stay.
func removeLeftovers(killSwitch bool) error {
	var errs []error
	for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
		rules, err := netlink.RuleList(family)
		if err != nil {
			if family == netlink.FAMILY_V4 {
				errs = append(errs, err)
			}
			continue
		}
		for i := range rules {
			if rules[i].Protocol != routeProtocol {
				continue
			}
			if err := netlink.RuleDel(&rules[i]); err != nil && !errors.Is(err, unix.ENOENT) {
				errs = append(errs, fmt.Errorf("rule %v: %v", rules[i], err))
			} else {
				log.Printf("removed leftover rule %d", rules[i].Priority)
			}
		}
	}
	for _, table := range []int{tunnelTable, unix.RT_TABLE_MAIN} {
		for _, family := range []int{netlink.FAMILY_V4, netlink.FAMILY_V6} {
			routes, err := netlink.RouteListFiltered(family,
				&netlink.Route{Table: table, Protocol: routeProtocol},
				netlink.RT_FILTER_TABLE|netlink.RT_FILTER_PROTOCOL)
			if err != nil {
				if family == netlink.FAMILY_V4 {
					errs = append(errs, err)
				}
				continue
			}
			for i := range routes {
				if routes[i].Protocol != routeProtocol || routes[i].Table != table {
					continue
				}
				if err := netlink.RouteDel(&routes[i]); err != nil && !errors.Is(err, unix.ESRCH) {
					errs = append(errs, fmt.Errorf("route %s: %v", routes[i].Dst, err))
				} else {
					log.Printf("removed leftover route %s (table %d)", routes[i].Dst, table)
				}
			}
		}
	}
	if err := restoreResolver(); err != nil {
		errs = append(errs, fmt.Errorf("resolver: %v", err))
	}
	if killSwitch {
		if err := deleteKillSwitch(); err != nil {
			errs = append(errs, err)
		}
	}
	return errors.Join(errs...)
}

func killSwitchPresent() bool {
	if _, err := findTool("nft"); err != nil {
		return false
	}
	return runTool("nft", []string{"list", "table", "inet", killSwitchTable}, "") == nil
}

// deleteKillSwitch removes the kill switch table when it exists. Without nft
// there is no table to remove.
func deleteKillSwitch() error {
	if !killSwitchPresent() {
		return nil
	}
	if err := runTool("nft", []string{"delete", "table", "inet", killSwitchTable}, ""); err != nil {
		return err
	}
	log.Printf("kill switch table removed")
	return nil
}

// Tools are looked up in the system's directories, never through a PATH
// the caller chose.
var toolDirs = []string{"/usr/sbin", "/usr/bin", "/sbin", "/bin"}

func findTool(name string) (string, error) {
	for _, d := range toolDirs {
		p := d + "/" + name
		if st, err := os.Stat(p); err == nil && st.Mode().IsRegular() && st.Mode()&0o111 != 0 {
			return p, nil
		}
	}
	return "", fmt.Errorf("%s not found", name)
}

func runTool(name string, args []string, stdin string) error {
	path, err := findTool(name)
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

func resolvedRunning() bool {
	if _, err := os.Stat("/run/systemd/resolve/io.systemd.Resolve"); err != nil {
		return false
	}
	_, err := findTool("resolvectl")
	return err == nil
}

// ipv6Enabled tells whether the kernel carries IPv6 on the device.
// kernelIPv6 tells whether the kernel has IPv6 at all.
func kernelIPv6() bool {
	_, err := os.Stat("/proc/net/if_inet6")
	return err == nil
}

func ipv6Enabled(device string) bool {
	if !kernelIPv6() {
		return false
	}
	data, err := os.ReadFile("/proc/sys/net/ipv6/conf/" + device + "/disable_ipv6")
	if err != nil {
		return false
	}
	return strings.TrimSpace(string(data)) == "0"
}

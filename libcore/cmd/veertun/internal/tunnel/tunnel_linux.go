//go:build linux

// Package tunnel puts one tunnel in place and takes it back: the kill
// switch, the device with its engine, the routing and the resolver.
package tunnel

import (
	"errors"
	"fmt"
	"log"

	"github.com/vishvananda/netlink"

	"orvelvpn/libcore/cmd/veertun/internal/config"
	"orvelvpn/libcore/cmd/veertun/internal/engine"
	"orvelvpn/libcore/cmd/veertun/internal/firewall"
	"orvelvpn/libcore/cmd/veertun/internal/resolver"
	"orvelvpn/libcore/cmd/veertun/internal/routes"
)

// Tunnel is what one run has put in place, so that it can be taken back.
type Tunnel struct {
	cfg  *config.Config
	opts config.Options

	engine          *engine.Engine
	link            netlink.Link
	routes          routes.Installed
	resolver        resolver.Setting
	ownsDevice      bool // the device is ours to delete
	killSwitch      bool
	foundKillSwitch bool // a kill switch table was in place before the start
}

func New(cfg *config.Config, opts config.Options) *Tunnel { return &Tunnel{cfg: cfg, opts: opts} }

// FoundKillSwitch tells whether a kill switch table was in place before the
// start (the client's block, or a crashed run's).
func (t *Tunnel) FoundKillSwitch() bool { return t.foundKillSwitch }

// Block puts the kill switch in place without a tunnel: only the proxy
// servers (and the connected private subnets) can be reached until a start
// replaces it or a cleanup removes it. kept tells whether a kill switch
// table was already there (it is replaced by this one either way).
func Block(opts config.Options) (kept bool, err error) {
	bypass, notes := routes.FilterBypass(opts.Bypass, opts.DNS)
	for _, n := range notes {
		log.Print(n)
	}
	local, err := routes.ConnectedLocalSubnets("")
	if err != nil {
		return false, fmt.Errorf("reading addresses: %v", err)
	}
	kept = firewall.Present()
	if err := firewall.Apply(firewall.KillSwitch{Bypass: bypass, Local: local}); err != nil {
		return kept, err
	}
	if kept {
		log.Printf("kill switch was in place: kept (its bypasses renewed)")
	} else {
		log.Printf("kill switch was missing: put in place without a tunnel")
	}
	return kept, nil
}

// Setup puts the tunnel in place. After a failure, Teardown takes back
// what it did.
func (t *Tunnel) Setup() error {
	bypass, notes := routes.FilterBypass(t.opts.Bypass, t.opts.DNS)
	for _, n := range notes {
		log.Print(n)
	}
	// With the kill switch asked for again, a table left by a client that
	// died (or put in place by --block) stays until the new one replaces it
	// in one nft transaction, so there is no moment without it. The new one
	// comes first, before the device and the routes.
	t.killSwitch = t.opts.KillSwitch
	t.foundKillSwitch = t.opts.KillSwitch && firewall.Present()
	if err := RemoveLeftovers(!t.opts.KillSwitch); err != nil {
		return fmt.Errorf("leftovers of an earlier run: %v", err)
	}
	local, err := routes.ConnectedLocalSubnets(t.cfg.Name)
	if err != nil {
		return fmt.Errorf("reading addresses: %v", err)
	}
	uplinks, err := routes.Uplinks()
	if err != nil {
		return fmt.Errorf("reading routes: %v", err)
	}
	if len(uplinks) > 0 {
		log.Printf("uplinks %v: nothing arriving there is forwarded into the tunnel", uplinks)
	}
	if t.opts.KillSwitch {
		if err := firewall.Apply(firewall.KillSwitch{Device: t.cfg.Name, Bypass: bypass, Local: local, Uplinks: uplinks}); err != nil {
			return err
		}
	}
	if _, err := netlink.LinkByName(t.cfg.Name); err == nil {
		return errors.New("an interface of that name exists")
	}
	if t.cfg.MultiQueue {
		log.Printf("multi-queue is not supported by the tunnel engine: one queue is used")
	}

	t.ownsDevice = true
	e, err := engine.Start(t.cfg)
	if err != nil {
		return fmt.Errorf("tunnel engine: %v", err)
	}
	t.engine = e
	link, err := netlink.LinkByName(t.cfg.Name)
	if err != nil {
		return fmt.Errorf("tunnel device missing: %v", err)
	}
	t.link = link
	ipv6, err := routes.AddAddresses(link, t.cfg.IPv4, t.cfg.IPv6)
	if err != nil {
		return err
	}

	plan, notes := routes.PlanRouting(routes.PlanInput{
		IPv6: ipv6, KernelIPv6: routes.KernelIPv6(), Bypass: bypass, DNS: t.opts.DNS, Local: local,
		Uplinks: uplinks,
	})
	for _, n := range notes {
		log.Print(n)
	}
	if err := t.routes.Install(link, plan); err != nil {
		return err
	}
	return t.resolver.Point(link.Attrs().Index, t.opts.DNS)
}

// Teardown takes back what Setup did. keepKillSwitch leaves the kill switch
// table in place (the client died; traffic stays blocked until it cleans up).
func (t *Tunnel) Teardown(keepKillSwitch bool) {
	t.routes.Remove()
	t.resolver.Revert()
	if t.engine != nil {
		t.engine.Close()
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
		if err := firewall.Delete(); err != nil {
			log.Printf("kill switch: %v", err)
		}
		t.killSwitch = false
	}
}

// RemoveLeftovers takes back what any run left: the routing, the resolver
// change, and the kill switch table unless it is to stay.
func RemoveLeftovers(killSwitch bool) error {
	errs := routes.RemoveLeftovers()
	if err := resolver.Restore(); err != nil {
		errs = append(errs, fmt.Errorf("resolver: %v", err))
	}
	if killSwitch {
		if err := firewall.Delete(); err != nil {
			errs = append(errs, err)
		}
	}
	return errors.Join(errs...)
}

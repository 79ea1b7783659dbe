package quic

import (
	"context"
	"fmt"
	"time"

	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/features/outbound"
	"github.com/xtls/xray-core/proxy"
)

// A request that fails inside the engine reaches the one who made it only as
// a closed connection; the outbound keeps the reason its last connection
// attempt failed, so that a failed probe can name it.

type failure struct {
	err error
	at  time.Time
}

func (o *Outbound) noteFailure(err error) {
	if err == nil {
		o.lastFailure.Store(nil)
		return
	}
	o.lastFailure.Store(&failure{err: err, at: time.Now()})
}

// Explain adds to err the reason the newest connection attempt of one of
// instance's QUIC outbounds failed since since; err itself when none did.
func Explain(instance *core.Instance, since time.Time, err error) error {
	if err == nil || instance == nil {
		return err
	}
	manager, ok := instance.GetFeature(outbound.ManagerType()).(outbound.Manager)
	if !ok {
		return err
	}
	var newest *failure
	for _, h := range manager.ListHandlers(context.Background()) {
		g, ok := h.(proxy.GetOutbound)
		if !ok {
			continue
		}
		o, ok := g.GetOutbound().(*Outbound)
		if !ok {
			continue
		}
		if f := o.lastFailure.Load(); f != nil && !f.at.Before(since) && (newest == nil || f.at.After(newest.at)) {
			newest = f
		}
	}
	if newest == nil {
		return err
	}
	return fmt.Errorf("%v (%w)", newest.err, err)
}

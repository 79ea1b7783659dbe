package main

import (
	"bytes"
	"context"
	"errors"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"strings"
	"sync"
	"time"

	applog "github.com/xtls/xray-core/app/log"
	"github.com/xtls/xray-core/app/stats"
	commonlog "github.com/xtls/xray-core/common/log"
	"github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/serial"
	core "github.com/xtls/xray-core/core"
	featstats "github.com/xtls/xray-core/features/stats"
	"github.com/xtls/xray-core/infra/conf"
	jsonconf "github.com/xtls/xray-core/infra/conf/serial"
	_ "github.com/xtls/xray-core/main/distro/all"

	"orvelvpn/libcore/quic"
)

const probeTimeout = 10 * time.Second

// The running core. StartCore, StopCore and GetTraffic come from the UI
// thread; the delay probes only take a snapshot of the pointer, so a probe
// never holds up a start or a stop.
var (
	runningMu sync.Mutex
	running   *core.Instance
)

// buildConfig adapts an Xray configuration and compiles it for the engine.
func buildConfig(text string, forProbe bool) (*core.Config, error) {
	root, err := parseConfig(text)
	if err != nil {
		return nil, err
	}
	quicOuts, err := takeQUICOutbounds(root)
	if err != nil {
		return nil, err
	}
	if err := adaptConfig(root); err != nil {
		return nil, err
	}
	if forProbe {
		stripForProbe(root)
	}
	adapted, err := encodeConfig(root)
	if err != nil {
		return nil, err
	}
	decoded, err := jsonconf.DecodeJSONConfig(bytes.NewReader(adapted))
	if err != nil {
		return nil, err
	}
	config, err := buildDecoded(decoded, forProbe)
	if err != nil {
		return nil, err
	}
	if err := quicOuts.swapInto(config); err != nil {
		return nil, err
	}
	return config, nil
}

func buildDecoded(decoded *conf.Config, forProbe bool) (*core.Config, error) {
	config, err := decoded.Build()
	if err != nil {
		return nil, err
	}
	if forProbe {
		// The log app installs itself as the process-wide log handler when it
		// is created; a probe instance must not take the running core's log.
		apps := config.App[:0]
		for _, app := range config.App {
			if !isLogApp(app) {
				apps = append(apps, app)
			}
		}
		config.App = apps
	}
	return config, nil
}

func isLogApp(m *serial.TypedMessage) bool {
	inst, err := m.GetInstance()
	if err != nil {
		return false
	}
	_, ok := inst.(*applog.Config)
	return ok
}

// startHook, when set, runs inside every start (tests use it to force a
// failure there).
var startHook func()

func startCore(configText string) error {
	runningMu.Lock()
	defer runningMu.Unlock()
	if running != nil {
		old := running
		running = nil
		old.Close()
	}
	if hook := startHook; hook != nil {
		hook()
	}
	config, err := buildConfig(configText, false)
	if err != nil {
		return err
	}
	if err := countLocalInbounds(config); err != nil {
		return err
	}
	instance, err := core.New(config)
	if err != nil {
		return err
	}
	// Start returns once every inbound listener is bound.
	if err := instance.Start(); err != nil {
		instance.Close()
		return err
	}
	running = instance
	return nil
}

func stopCore() string {
	runningMu.Lock()
	defer runningMu.Unlock()
	if running == nil {
		return "no core was running"
	}
	err := running.Close()
	running = nil
	if err != nil {
		return "core stopped with error: " + err.Error()
	}
	return ""
}

// traffic sums the per-inbound byte counters of the running core: the
// downlink counters are what the user downloaded, the uplink counters what
// was sent.
func traffic() (download, upload int64) {
	runningMu.Lock()
	defer runningMu.Unlock()
	if running == nil {
		return 0, 0
	}
	manager, ok := running.GetFeature(featstats.ManagerType()).(*stats.Manager)
	if !ok {
		return 0, 0
	}
	manager.VisitCounters(func(name string, counter featstats.Counter) bool {
		if !strings.HasPrefix(name, "inbound>>>") {
			return true
		}
		switch {
		case strings.HasSuffix(name, ">>>traffic>>>downlink"):
			download += counter.Value()
		case strings.HasSuffix(name, ">>>traffic>>>uplink"):
			upload += counter.Value()
		}
		return true
	})
	return download, upload
}

func runningInstance() *core.Instance {
	runningMu.Lock()
	defer runningMu.Unlock()
	return running
}

var errNotRunning = errors.New("no core is running")

// probeHook, when set, runs on the probe's goroutine before the request
// (tests use it to force a failure there).
var probeHook func()

type probeResult struct {
	elapsed time.Duration
	err     error
}

// measureThrough times one HTTP GET of target made through instance, from
// the first byte dialled to the response head. Any HTTP answer counts: it
// proves the path to the target works. The request runs on a goroutine of
// its own, so the caller is back within the probe's time limit even if a
// dial through the engine ignores its deadline.
func measureThrough(instance *core.Instance, target string) (time.Duration, error) {
	if instance == nil {
		return 0, errNotRunning
	}
	u, err := url.Parse(target)
	if err != nil {
		return 0, err
	}
	if u.Scheme != "http" && u.Scheme != "https" || u.Host == "" {
		return 0, fmt.Errorf("not an HTTP URL: %q", target)
	}
	ctx, cancel := context.WithTimeout(context.Background(), probeTimeout)
	defer cancel()
	done := make(chan probeResult, 1)
	goSafe("delay probe", func() {
		if hook := probeHook; hook != nil {
			hook()
		}
		begin := time.Now()
		elapsed, err := getThrough(ctx, instance, target)
		done <- probeResult{elapsed, quic.Explain(instance, begin, err)}
	}, func(err error) { done <- probeResult{0, err} })
	select {
	case r := <-done:
		return r.elapsed, r.err
	case <-time.After(probeTimeout + time.Second):
		return 0, fmt.Errorf("no answer within %v", probeTimeout)
	}
}

func getThrough(ctx context.Context, instance *core.Instance, target string) (time.Duration, error) {
	transport := &http.Transport{
		DisableKeepAlives: true,
		DialContext: func(dialCtx context.Context, network, addr string) (net.Conn, error) {
			dest, err := net.ParseDestination("tcp:" + addr)
			if err != nil {
				return nil, err
			}
			if !dest.IsValid() {
				return nil, fmt.Errorf("invalid destination %q", addr)
			}
			return core.Dial(ctx, instance, dest)
		},
	}
	defer transport.CloseIdleConnections()
	client := &http.Client{
		Transport: transport,
		Timeout:   probeTimeout,
		CheckRedirect: func(*http.Request, []*http.Request) error {
			return http.ErrUseLastResponse
		},
	}
	req, err := http.NewRequestWithContext(ctx, http.MethodGet, target, nil)
	if err != nil {
		return 0, err
	}
	begin := time.Now()
	resp, err := client.Do(req)
	if err != nil {
		return 0, err
	}
	elapsed := time.Since(begin)
	io.Copy(io.Discard, io.LimitReader(resp.Body, 64<<10))
	resp.Body.Close()
	return elapsed, nil
}

// delayUnits converts a measured delay into the library's unit of 0.2 ms;
// a successful probe is never reported as zero.
func delayUnits(d time.Duration) int64 {
	units := d.Microseconds() / 200
	if units < 1 {
		units = 1
	}
	return units
}

// logProbeFailure leaves the reason of a failed probe in the core's log; the
// caller only sees a non-positive delay.
func logProbeFailure(what string, err error) {
	commonlog.Record(&commonlog.GeneralMessage{
		Severity: commonlog.Severity_Info,
		Content:  what + " failed: " + err.Error(),
	})
}

func measureDelay(target string) (int64, error) {
	d, err := measureThrough(runningInstance(), target)
	if err != nil {
		logProbeFailure("MeasureDelay", err)
		return 0, err
	}
	return delayUnits(d), nil
}

func measureOutboundDelay(configText, target string) (int64, error) {
	units, err := probeOutbound(configText, target)
	if err != nil {
		logProbeFailure("MeasureOutboundDelay", err)
	}
	return units, err
}

func probeOutbound(configText, target string) (int64, error) {
	config, err := buildConfig(configText, true)
	if err != nil {
		return 0, err
	}
	instance, err := core.New(config)
	if err != nil {
		return 0, err
	}
	defer instance.Close()
	if err := instance.Start(); err != nil {
		return 0, err
	}
	d, err := measureThrough(instance, target)
	if err != nil {
		return 0, err
	}
	return delayUnits(d), nil
}

// discardLog swallows the engine's messages while no configuration has set
// up logging of its own: without it the engine prints every debug line to
// the host process's standard output (the delay probes run without a log
// app, and a client that never started a core has none either).
type discardLog struct{}

func (discardLog) Handle(commonlog.Message) {}

func init() {
	commonlog.RegisterHandler(discardLog{})
}

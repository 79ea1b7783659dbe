package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"strconv"
	"strings"

	commonlog "github.com/xtls/xray-core/common/log"
	"github.com/xtls/xray-core/infra/conf"
	jsonreader "github.com/xtls/xray-core/infra/conf/json"
)

// The client writes its configurations for the Xray dialect this engine
// speaks. Only these kinds of change remain before the engine builds one:
//   - refusals, by name, for what the engine cannot run at all (transports
//     and protocols it removed or never had), so the user reads what is
//     missing instead of a generic build error and never gets a weaker
//     connection than the link asked for (Hysteria version 1 runs in our
//     own outbound: quic_outbounds.go);
//   - the Hysteria2 options that moved: the link's obfuscation and bandwidth
//     hints live under "finalmask" in this engine, and an obfuscation left in
//     the old place would be ignored, not honoured; a bandwidth hint is
//     tuning, so one the engine cannot take is dropped, never a refusal;
//   - mKCP's header and seed, which moved to "finalmask" too;
//   - a VLESS user without an encryption, which means "none" in every link;
//   - the HTTP-upgrade and XHTTP host, which links also write as a "Host"
//     header that this engine refuses (it sends its "host" member);
//   - WireGuard runs on the engine's user-space stack, never a kernel device:
//     a client inside a desktop process must not add interfaces and routes
//     behind the user's back (and a second instance for a delay probe would
//     clash with them).

// unsupportedError names the part of a configuration this core refuses to run.
type unsupportedError struct{ what string }

func (e *unsupportedError) Error() string { return "unsupported by this core: " + e.what }

// A feature is what a configuration names: an outbound protocol, a transport
// or a security by its value there (part "outbound", "transport",
// "security"), or an option of a protocol (part "Hysteria", "Trojan", ...).
type feature struct{ part, name string }

// cannotRun names everything this engine cannot run, as the user reads it
// after "unsupported by this core: ". A verb in a name takes the value the
// configuration gave.
var cannotRun = map[feature]string{
	{"outbound", "mtproto"}: "MTProto outbound",
	// Any protocol neither known to the engine nor named above.
	{"unknown", "outbound"}: "%q outbound",

	{"transport", "http"}:         "HTTP/2 transport",
	{"transport", "h2"}:           "HTTP/2 transport",
	{"transport", "h3"}:           "HTTP/3 transport",
	{"transport", "quic"}:         "QUIC transport",
	{"transport", "ds"}:           "domain-socket transport",
	{"transport", "domainsocket"}: "domain-socket transport",

	{"security", "xtls"}: "legacy XTLS security",

	// Options, each refused with the value the configuration gave.
	{"Hysteria", "version"}:  "Hysteria version %d (versions 1 and 2 run)",
	{"Hysteria", "obfs"}:     "Hysteria obfuscation %q",
	{"Hysteria", "protocol"}: "Hysteria over %q (raw sockets; only udp and wechat-video run)",
	{"TUIC", "congestion"}:   "TUIC congestion control %q",
	{"TUIC", "udp"}:          "TUIC UDP relay mode %q",
	{"Hysteria2", "obfs"}:    "Hysteria2 obfuscation %q",
	{"Trojan", "flow"}:       "Trojan with flow %q (legacy XTLS)",
	{"mKCP", "header"}:       "mKCP header %q",
	{"TLS", "allowInsecure"}: "TLS that skips certificate checks (allowInsecure) without a pinned certificate",
}

// refusal is the error naming f, with the configuration's values for the
// verbs in its name; nil when the engine runs f.
func refusal(f feature, args ...interface{}) error {
	what, ok := cannotRun[f]
	if !ok {
		return nil
	}
	return &unsupportedError{what: fmt.Sprintf(what, args...)}
}

type object = map[string]interface{}

// parseConfig reads a configuration the way the engine does (comments allowed)
// and keeps numbers as written.
func parseConfig(text string) (object, error) {
	dec := json.NewDecoder(&jsonreader.Reader{Reader: strings.NewReader(text)})
	dec.UseNumber()
	var root interface{}
	if err := dec.Decode(&root); err != nil {
		return nil, fmt.Errorf("invalid configuration JSON: %v", err)
	}
	obj, ok := root.(object)
	if !ok {
		return nil, fmt.Errorf("invalid configuration JSON: the top level is not an object")
	}
	return obj, nil
}

func encodeConfig(root object) ([]byte, error) {
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetEscapeHTML(false)
	if err := enc.Encode(root); err != nil {
		return nil, err
	}
	return buf.Bytes(), nil
}

func asObject(v interface{}) object {
	o, _ := v.(object)
	return o
}

func asList(v interface{}) []interface{} {
	l, _ := v.([]interface{})
	return l
}

func asText(v interface{}) string {
	s, _ := v.(string)
	return s
}

// asInt reads a JSON number or a numeric text; ok is false for anything else.
func asInt(v interface{}) (int64, bool) {
	switch n := v.(type) {
	case json.Number:
		i, err := n.Int64()
		return i, err == nil
	case string:
		var i int64
		_, err := fmt.Sscanf(n, "%d", &i)
		return i, err == nil
	}
	return 0, false
}

// adaptConfig rewrites what moved and refuses, naming it, what this engine
// cannot run.
func adaptConfig(root object) error {
	for _, key := range []string{"inbounds", "inboundDetour"} {
		for _, in := range asList(root[key]) {
			if err := adaptStream(asObject(asObject(in)["streamSettings"])); err != nil {
				return err
			}
		}
	}
	if in := asObject(root["inbound"]); in != nil {
		if err := adaptStream(asObject(in["streamSettings"])); err != nil {
			return err
		}
	}
	for _, key := range []string{"outbounds", "outboundDetour"} {
		for _, out := range asList(root[key]) {
			if err := adaptOutbound(asObject(out)); err != nil {
				return err
			}
		}
	}
	if out := asObject(root["outbound"]); out != nil {
		if err := adaptOutbound(out); err != nil {
			return err
		}
	}
	return checkBalancers(root)
}

// checkBalancers names the balancer that works from health probes when the
// configuration has none to give it: the engine itself would only report
// "not all dependencies are resolved".
func checkBalancers(root object) error {
	if root["observatory"] != nil || root["burstObservatory"] != nil {
		return nil
	}
	for _, b := range asList(asObject(root["routing"])["balancers"]) {
		balancer := asObject(b)
		if balancer == nil {
			continue
		}
		strategy := strings.ToLower(asText(asObject(balancer["strategy"])["type"]))
		if strategy == "leastping" || strategy == "leastload" || asText(balancer["fallbackTag"]) != "" {
			return fmt.Errorf("balancer %q needs an observatory: its strategy or fallbackTag works from health probes",
				asText(balancer["tag"]))
		}
	}
	return nil
}

var knownOutbounds = map[string]bool{
	"blackhole": true, "freedom": true, "direct": true, "http": true, "shadowsocks": true,
	"socks": true, "vless": true, "vmess": true, "trojan": true, "dns": true,
	"wireguard": true, "hysteria": true, "loopback": true,
}

// serverEntries gives the objects that carry a server's user: each entry of
// settings[list] (or of its members' [users] when users is set), or settings
// itself when the server is written directly in it.
func serverEntries(settings object, list, users string) []object {
	if settings == nil {
		return nil
	}
	entries, present := settings[list]
	if !present || settings["address"] != nil {
		return []object{settings}
	}
	var out []object
	for _, e := range asList(entries) {
		entry := asObject(e)
		if entry == nil {
			continue
		}
		if users == "" {
			out = append(out, entry)
			continue
		}
		for _, u := range asList(entry[users]) {
			if user := asObject(u); user != nil {
				out = append(out, user)
			}
		}
	}
	return out
}

func adaptOutbound(out object) error {
	if out == nil {
		return nil
	}
	protocol := strings.ToLower(asText(out["protocol"]))
	if err := refusal(feature{"outbound", protocol}); err != nil {
		return err
	}
	if protocol != "" && !knownOutbounds[protocol] {
		return refusal(feature{"unknown", "outbound"}, asText(out["protocol"]))
	}
	settings := asObject(out["settings"])
	switch protocol {
	case "hysteria":
		version, ok := asInt(settings["version"])
		if !ok {
			version = 2
		}
		if version != 2 {
			return refusal(feature{"Hysteria", "version"}, version)
		}
	case "vless":
		for _, user := range serverEntries(settings, "vnext", "users") {
			if asText(user["encryption"]) == "" {
				user["encryption"] = "none"
			}
		}
	case "trojan":
		for _, server := range serverEntries(settings, "servers", "") {
			if flow := asText(server["flow"]); flow != "" {
				return refusal(feature{"Trojan", "flow"}, flow)
			}
		}
	case "wireguard":
		if settings != nil {
			if _, set := settings["noKernelTun"]; !set {
				settings["noKernelTun"] = true
			}
		}
	}
	return adaptStream(asObject(out["streamSettings"]))
}

func adaptStream(stream object) error {
	if stream == nil {
		return nil
	}
	network := strings.ToLower(asText(stream["network"]))
	if err := refusal(feature{"transport", network}); err != nil {
		return err
	}
	if err := refusal(feature{"security", strings.ToLower(asText(stream["security"]))}); err != nil {
		return err
	}
	if err := checkCertificates(asObject(stream["tlsSettings"])); err != nil {
		return err
	}
	for _, key := range []string{"httpupgradeSettings", "splithttpSettings", "xhttpSettings"} {
		hostFromHeaders(asObject(stream[key]))
	}
	switch network {
	case "hysteria":
		return adaptHysteria(stream)
	case "kcp", "mkcp":
		return adaptMkcp(stream)
	}
	return nil
}

// checkCertificates: this engine verifies every server certificate, by
// name or by a pinned hash. A link that asks to skip the check runs when it
// also pins the certificate (the pin is the check) and is refused otherwise.
func checkCertificates(tls object) error {
	if tls == nil || tls["allowInsecure"] != true {
		delete(tls, "allowInsecure")
		return nil
	}
	if strings.TrimSpace(asText(tls["pinnedPeerCertSha256"])) == "" {
		return refusal(feature{"TLS", "allowInsecure"})
	}
	delete(tls, "allowInsecure")
	return nil
}

// mKCP's old header types, by the name of the UDP mask that replaced each.
var mkcpHeaderMasks = map[string]string{
	"wechat-video": "header-wechat",
	"srtp":         "header-srtp",
	"utp":          "header-utp",
	"dtls":         "header-dtls",
	"wireguard":    "header-wireguard",
	"dns":          "header-dns",
}

// adaptMkcp moves mKCP's header and seed to the UDP masks that replaced them.
// The first mask is the outermost, as the header was outside the packet's
// protection: AES-GCM with the seed, or else the original checksum the old
// mKCP put on every packet.
func adaptMkcp(stream object) error {
	kcp := asObject(stream["kcpSettings"])
	if kcp == nil {
		return nil
	}
	header := asObject(kcp["header"])
	seed := asText(kcp["seed"])
	delete(kcp, "header")
	delete(kcp, "seed")
	var masks []interface{}
	switch kind := strings.ToLower(asText(header["type"])); kind {
	case "", "none":
	default:
		name, ok := mkcpHeaderMasks[kind]
		if !ok {
			return refusal(feature{"mKCP", "header"}, asText(header["type"]))
		}
		mask := object{"type": name}
		if domain := asText(header["domain"]); kind == "dns" && domain != "" {
			mask["settings"] = object{"domain": domain}
		}
		masks = append(masks, mask)
	}
	if seed != "" {
		masks = append(masks, object{"type": "mkcp-aes128gcm", "settings": object{"password": seed}})
	} else if len(masks) > 0 {
		masks = append(masks, object{"type": "mkcp-original"})
	}
	if len(masks) == 0 {
		return nil
	}
	finalmask := asObject(stream["finalmask"])
	if finalmask == nil {
		finalmask = object{}
		stream["finalmask"] = finalmask
	}
	finalmask["udp"] = append(masks, asList(finalmask["udp"])...)
	return nil
}

// bandwidth reads a Hysteria2 rate the way the links mean it (a bare number
// is Mbps) and gives it in the engine's form, or "" with one log line when
// the engine could not take it: below the 64 KiB/s Brutal needs, or
// unreadable.
func bandwidth(what, text string) string {
	if text == "" {
		return ""
	}
	value := text
	if _, err := strconv.ParseFloat(text, 64); err == nil {
		// The engine reads a bare number as bits per second.
		value = text + " mbps"
	}
	bps, err := conf.Bandwidth(value).Bps()
	if err != nil || bps < 65536 {
		commonlog.Record(&commonlog.GeneralMessage{
			Severity: commonlog.Severity_Warning,
			Content: fmt.Sprintf("Hysteria2: the %s rate %q is left out (under 64 KiB/s or unreadable); "+
				"the default congestion control runs", what, text),
		})
		return ""
	}
	return value
}

// hostFromHeaders keeps the HTTP-upgrade and XHTTP host in the one place this
// engine takes it from: the "host" member. Links carry it in both places,
// and the engine refuses a "Host" header (its "host" is what it sends); a
// header given alone becomes the host.
func hostFromHeaders(settings object) {
	headers := asObject(settings["headers"])
	if headers == nil {
		return
	}
	for k, v := range headers {
		if !strings.EqualFold(k, "host") {
			continue
		}
		if asText(settings["host"]) == "" {
			settings["host"] = asText(v)
		}
		delete(headers, k)
	}
}

// adaptHysteria moves the Hysteria2 options the link carries into the place
// this engine reads them from.
func adaptHysteria(stream object) error {
	hy := asObject(stream["hysteriaSettings"])
	if hy == nil {
		return nil
	}
	if version, ok := asInt(hy["version"]); ok && version != 2 {
		return refusal(feature{"Hysteria", "version"}, version)
	}
	var udpMasks []interface{}
	if obfs, present := hy["obfs"]; present {
		delete(hy, "obfs")
		if o := asObject(obfs); o != nil {
			kind := asText(o["type"])
			switch strings.ToLower(kind) {
			case "":
			case "salamander":
				udpMasks = append(udpMasks, object{
					"type":     "salamander",
					"settings": object{"password": asText(o["password"])},
				})
			default:
				return refusal(feature{"Hysteria2", "obfs"}, kind)
			}
		} else if kind := asText(obfs); kind != "" {
			return refusal(feature{"Hysteria2", "obfs"}, kind)
		}
	}
	up := bandwidth("upload", strings.TrimSpace(asText(hy["up"])))
	down := bandwidth("download", strings.TrimSpace(asText(hy["down"])))
	delete(hy, "up")
	delete(hy, "down")
	if len(udpMasks) == 0 && up == "" && down == "" {
		return nil
	}
	mask := asObject(stream["finalmask"])
	if mask == nil {
		mask = object{}
		stream["finalmask"] = mask
	}
	if len(udpMasks) > 0 {
		mask["udp"] = append(asList(mask["udp"]), udpMasks...)
	}
	if up != "" || down != "" {
		params := asObject(mask["quicParams"])
		if params == nil {
			params = object{}
			mask["quicParams"] = params
		}
		// A client that states its upload rate asks for Brutal congestion
		// control at that rate, as Hysteria2 clients do; the download rate
		// is what the server is told it may send.
		if up != "" {
			if _, set := params["congestion"]; !set {
				params["congestion"] = "brutal"
			}
			params["brutalUp"] = up
		}
		if down != "" {
			params["brutalDown"] = down
		}
	}
	return nil
}

// stripForProbe turns a configuration into one that only dials out: no local
// listeners (they would clash with the running core's ports), no API, no
// routing and no health probing, so that the probe goes through the server's
// own outbound, the one tagged "proxy" or else the first.
func stripForProbe(root object) {
	for _, key := range []string{"inbounds", "inbound", "inboundDetour", "api", "routing",
		"reverse", "observatory", "burstObservatory", "metrics"} {
		delete(root, key)
	}
	outs := asList(root["outbounds"])
	for i, o := range outs {
		if i > 0 && asText(asObject(o)["tag"]) == "proxy" {
			outs[0], outs[i] = outs[i], outs[0]
			break
		}
	}
}

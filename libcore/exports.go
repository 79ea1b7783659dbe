// Package main is libcore, the proxy core the client loads in process. It runs
// Xray-core from the client's configurations and answers traffic and delay
// queries through a small C interface (see libcore.h).
package main

// #include <stdlib.h>
import "C"

import (
	"fmt"
	"os"
	"runtime/debug"

	core "github.com/xtls/xray-core/core"
)

const libVersion = "0.2.0"

// The soft limit on the Go runtime's memory applied by SetMemoryLimit. A
// connection needs little of it: connected and idle the heap's goal stays
// at 4 MiB, and with four bulk downloads running through the core it peaks
// at 6 MiB (bench/app/home_memory.sh with GCTRACE=1). 64 MiB leaves room for
// many times that many connections before the collector has to work harder,
// and stops a burst of them from growing the process much further.
const memoryLimit = 64 << 20

// goText copies an argument: the caller's buffer is not kept past the call.
func goText(p *C.char) string {
	if p == nil {
		return ""
	}
	return C.GoString(p)
}

func panicText(where string, r interface{}) string {
	return logPanic(where, r).Error()
}

//export InitEnv
func InitEnv(exeDir *C.char, unused *C.char) {
	defer func() { recover() }()
	dir := goText(exeDir)
	if dir != "" {
		// Rule sets (geoip.dat, geosite.dat) are looked up next to the client.
		os.Setenv("xray.location.asset", dir)
	}
}

//export SetMemoryLimit
func SetMemoryLimit() {
	defer func() { recover() }()
	debug.SetMemoryLimit(memoryLimit)
}

//export StartCore
func StartCore(configJSON *C.char) (result *C.char) {
	defer func() {
		if r := recover(); r != nil {
			result = cText(panicText("StartCore", r))
		}
	}()
	if err := startCore(goText(configJSON)); err != nil {
		return cText(err.Error())
	}
	return cText("")
}

//export StopCore
func StopCore() (result *C.char) {
	defer func() {
		if r := recover(); r != nil {
			result = cText(panicText("StopCore", r))
		}
	}()
	return cText(stopCore())
}

//export GetTraffic
func GetTraffic() (result *C.char) {
	defer func() {
		if r := recover(); r != nil {
			result = cText("0,0")
		}
	}()
	down, up := traffic()
	return cText(fmt.Sprintf("%d,%d", down, up))
}

//export MeasureDelay
func MeasureDelay(target *C.char) (result C.longlong) {
	defer func() {
		if r := recover(); r != nil {
			result = -1
		}
	}()
	units, err := measureDelay(goText(target))
	if err != nil {
		return -1
	}
	return C.longlong(units)
}

//export MeasureOutboundDelay
func MeasureOutboundDelay(configJSON *C.char, target *C.char) (result C.longlong) {
	defer func() {
		if r := recover(); r != nil {
			result = -1
		}
	}()
	units, err := measureOutboundDelay(goText(configJSON), goText(target))
	if err != nil {
		return -1
	}
	return C.longlong(units)
}

//export LibVersion
func LibVersion() (result *C.char) {
	defer func() {
		if r := recover(); r != nil {
			result = cText("libcore " + libVersion)
		}
	}()
	return cText(fmt.Sprintf("libcore %s (Xray-core %s)", libVersion, core.Version()))
}

func main() {}

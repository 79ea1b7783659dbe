//go:build libcoretest

package main

// #include <stdlib.h>
import "C"

import "unsafe"

// The exports as the client calls them, for the Go tests (a test file cannot
// use cgo itself). Built only with the libcoretest tag.

func takeText(p *C.char) string {
	defer C.free(unsafe.Pointer(p))
	return C.GoString(p)
}

func callStartCore(config string) string {
	arg := C.CString(config)
	defer C.free(unsafe.Pointer(arg))
	return takeText(StartCore(arg))
}

func callStopCore() string { return takeText(StopCore()) }

func callGetTraffic() string { return takeText(GetTraffic()) }

func callLibVersion() string { return takeText(LibVersion()) }

func callMeasureDelay(url string) int64 {
	arg := C.CString(url)
	defer C.free(unsafe.Pointer(arg))
	return int64(MeasureDelay(arg))
}

func callMeasureOutboundDelay(config, url string) int64 {
	c := C.CString(config)
	defer C.free(unsafe.Pointer(c))
	u := C.CString(url)
	defer C.free(unsafe.Pointer(u))
	return int64(MeasureOutboundDelay(c, u))
}

//go:build windows

package main

/*
#cgo LDFLAGS: -lole32
#include <objbase.h>
#include <string.h>

static char* orvel_task_text(const char* bytes, size_t n) {
	char* out = (char*)CoTaskMemAlloc(n + 1);
	if (out == NULL) return NULL;
	if (n) memcpy(out, bytes, n);
	out[n] = 0;
	return out;
}
*/
import "C"

import "unsafe"

// cText hands a text to the caller, who releases it with CoTaskMemFree: the
// COM task allocator is the one both sides of the Windows build share.
func cText(s string) *C.char {
	var p *C.char
	if len(s) > 0 {
		p = (*C.char)(unsafe.Pointer(unsafe.StringData(s)))
	}
	out := C.orvel_task_text(p, C.size_t(len(s)))
	if out == nil {
		panic("CoTaskMemAlloc failed")
	}
	return out
}

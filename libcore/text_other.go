//go:build !windows

package main

// #include <stdlib.h>
import "C"

// cText hands a text to the caller, who releases it with free().
func cText(s string) *C.char { return C.CString(s) }

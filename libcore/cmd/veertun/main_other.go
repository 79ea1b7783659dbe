//go:build !linux

package main

import (
	"fmt"
	"os"
)

func main() {
	fmt.Println("ERROR unsupported")
	fmt.Fprintln(os.Stderr, "VeerTun: unsupported on this system")
	os.Exit(1)
}

package main

import (
	"fmt"
	"runtime/debug"

	commonlog "github.com/xtls/xray-core/common/log"
)

// A panic that escapes any goroutine ends the whole process, and the process
// is the user's client. Every goroutine this library starts goes through
// goSafe, and every exported function recovers on its own (exports.go).

// goSafe runs fn on a goroutine of its own. A panic in fn is caught, logged
// with its stack, and handed to onPanic (when given) so that whoever waits
// for fn learns of it instead of waiting forever.
func goSafe(what string, fn func(), onPanic func(error)) {
	go func() {
		defer func() {
			if r := recover(); r != nil {
				err := logPanic(what, r)
				if onPanic != nil {
					onPanic(err)
				}
			}
		}()
		fn()
	}()
}

// logPanic records a recovered panic in the core's log and returns it as an
// error text for the caller.
func logPanic(what string, r interface{}) error {
	err := fmt.Errorf("%s: internal error: %v", what, r)
	commonlog.Record(&commonlog.GeneralMessage{
		Severity: commonlog.Severity_Error,
		Content:  err.Error() + "\n" + string(debug.Stack()),
	})
	return err
}

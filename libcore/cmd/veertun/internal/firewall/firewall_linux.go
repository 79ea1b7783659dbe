//go:build linux

package firewall

import (
	"fmt"
	"log"

	"orvelvpn/libcore/cmd/veertun/internal/tool"
)

// Apply puts the kill switch in place, replacing one that is there in the
// same transaction.
func Apply(k KillSwitch) error {
	if err := tool.Run("nft", []string{"-f", "-"}, Ruleset(k)); err != nil {
		return fmt.Errorf("kill switch: %v", err)
	}
	return nil
}

// Present tells whether a kill switch table is in place.
func Present() bool {
	if _, err := tool.Find("nft"); err != nil {
		return false
	}
	return tool.Run("nft", []string{"list", "table", "inet", Table}, "") == nil
}

// Delete removes the kill switch table when it exists. Without nft there is
// no table to remove.
func Delete() error {
	if !Present() {
		return nil
	}
	if err := tool.Run("nft", []string{"delete", "table", "inet", Table}, ""); err != nil {
		return err
	}
	log.Printf("kill switch table removed")
	return nil
}

package main

import (
	"context"

	"github.com/xtls/xray-core/app/proxyman"
	"github.com/xtls/xray-core/common"
	"github.com/xtls/xray-core/common/net"
	"github.com/xtls/xray-core/common/serial"
	core "github.com/xtls/xray-core/core"
	"github.com/xtls/xray-core/proxy/http"
	"github.com/xtls/xray-core/proxy/socks"
	"github.com/xtls/xray-core/transport/internet"
	"github.com/xtls/xray-core/transport/internet/stat"
	"github.com/xtls/xray-core/transport/internet/tcp"
)

// On Linux the engine moves a connection's download with splice(2) once both
// of its ends are bare TCP sockets: a direct connection, or VLESS Vision
// after the inner TLS handshake. It adds a splice's bytes to the traffic
// counters only when the connection ends, so a long download through the
// most used servers would show nothing until it finished.
//
// The SOCKS and HTTP inbounds the client's programs connect to therefore
// listen through countedRaw: the engine's own raw TCP listener, handing each
// accepted connection over wrapped. A wrapped connection is not a bare
// socket, so the engine copies through its buffers (as it does on every
// other system) and the counters move with every buffer. The proxy
// connections themselves are untouched: Vision still skips the second
// layer of encryption.
const countedRaw = "libcore-counted-raw"

// countedConn hides the accepted socket from the engine's splice.
type countedConn struct {
	stat.Connection
}

func listenCounted(ctx context.Context, address net.Address, port net.Port,
	settings *internet.MemoryStreamConfig, handler internet.ConnHandler) (internet.Listener, error) {
	return tcp.ListenTCP(ctx, address, port, settings, func(c stat.Connection) {
		handler(&countedConn{c})
	})
}

func init() {
	common.Must(internet.RegisterProtocolConfigCreator(countedRaw, func() interface{} {
		return new(tcp.Config)
	}))
	common.Must(internet.RegisterTransportListener(countedRaw, listenCounted))
}

// countLocalInbounds moves the SOCKS and HTTP inbounds on raw TCP of config
// to the counted listener; their TCP settings go with them.
func countLocalInbounds(config *core.Config) error {
	for _, in := range config.Inbound {
		proxy, err := in.ProxySettings.GetInstance()
		if err != nil {
			return err
		}
		switch proxy.(type) {
		case *socks.ServerConfig, *http.ServerConfig:
		default:
			continue
		}
		msg, err := in.ReceiverSettings.GetInstance()
		if err != nil {
			return err
		}
		receiver, ok := msg.(*proxyman.ReceiverConfig)
		if !ok {
			continue
		}
		if receiver.StreamSettings == nil {
			receiver.StreamSettings = &internet.StreamConfig{}
		}
		stream := receiver.StreamSettings
		raw := stream.GetEffectiveProtocol()
		if raw != "tcp" {
			continue
		}
		for _, ts := range stream.TransportSettings {
			if ts.ProtocolName == raw {
				ts.ProtocolName = countedRaw
			}
		}
		stream.ProtocolName = countedRaw
		in.ReceiverSettings = serial.ToTypedMessage(receiver)
	}
	return nil
}

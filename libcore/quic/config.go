// Package quic holds the client's own QUIC outbounds (Hysteria version 1
// and TUIC version 5),
// registered into the engine as an outbound protocol of their own. The
// engine builds a placeholder outbound in their place (with the server's TLS
// and socket settings); Swap puts the real one into the built configuration.
package quic

import (
	"context"
	"encoding/json"
	"fmt"

	"github.com/xtls/xray-core/common"
	"github.com/xtls/xray-core/common/serial"
	core "github.com/xtls/xray-core/core"
	"google.golang.org/protobuf/proto"
	"google.golang.org/protobuf/reflect/protodesc"
	"google.golang.org/protobuf/reflect/protoreflect"
	"google.golang.org/protobuf/reflect/protoregistry"
	"google.golang.org/protobuf/types/descriptorpb"
	"google.golang.org/protobuf/types/dynamicpb"
)

// Settings is what an outbound of this package needs beyond its stream
// settings. It travels through the engine's configuration as JSON inside
// the settings message.
type Settings struct {
	Protocol string `json:"protocol"` // "hysteria" or "tuic"
	Address  string `json:"address"`
	Port     uint32 `json:"port"`
	// Ports, when set, is the port range the client hops over.
	Ports       []uint32 `json:"ports,omitempty"`
	HopInterval int64    `json:"hopInterval,omitempty"` // seconds

	Auth    string `json:"auth"`
	UpBps   uint64 `json:"upBps"`            // what the link says we may send, bytes/s; 0: not given
	DownBps uint64 `json:"downBps"`          // what we ask the server to send, bytes/s
	Obfs    string `json:"obfs,omitempty"`   // xplus password
	Header  string `json:"header,omitempty"` // "" or "wechat-video"

	StreamWindow uint64 `json:"streamWindow,omitempty"`
	ConnWindow   uint64 `json:"connWindow,omitempty"`

	// TUIC
	UUID       string `json:"uuid,omitempty"`
	Password   string `json:"password,omitempty"`
	Congestion string `json:"congestion,omitempty"` // "bbr", "cubic", "new_reno"
	UDPRelay   string `json:"udpRelay,omitempty"`   // "native" (datagrams) or "quic" (streams)
}

const messageName = "orvelvpn.quic.OutboundConfig"

// The settings message: one field holding Settings as JSON. Described at
// run time, so no generated code is needed for a message this small.
var messageType protoreflect.MessageType

func init() {
	file := &descriptorpb.FileDescriptorProto{
		Name:    proto.String("orvelvpn/quic/config.proto"),
		Package: proto.String("orvelvpn.quic"),
		Syntax:  proto.String("proto3"),
		MessageType: []*descriptorpb.DescriptorProto{{
			Name: proto.String("OutboundConfig"),
			Field: []*descriptorpb.FieldDescriptorProto{{
				Name:     proto.String("settings"),
				JsonName: proto.String("settings"),
				Number:   proto.Int32(1),
				Label:    descriptorpb.FieldDescriptorProto_LABEL_OPTIONAL.Enum(),
				Type:     descriptorpb.FieldDescriptorProto_TYPE_BYTES.Enum(),
			}},
		}},
	}
	fd, err := protodesc.NewFile(file, protoregistry.GlobalFiles)
	common.Must(err)
	common.Must(protoregistry.GlobalFiles.RegisterFile(fd))
	messageType = dynamicpb.NewMessageType(fd.Messages().Get(0))
	common.Must(protoregistry.GlobalTypes.RegisterMessage(messageType))
	common.Must(common.RegisterConfig((*dynamicpb.Message)(nil), func(ctx context.Context, config interface{}) (interface{}, error) {
		msg := config.(*dynamicpb.Message)
		if msg.Descriptor().FullName() != messageName {
			return nil, fmt.Errorf("no outbound for %s", msg.Descriptor().FullName())
		}
		var s Settings
		if err := json.Unmarshal(msg.Get(msg.Descriptor().Fields().Get(0)).Bytes(), &s); err != nil {
			return nil, fmt.Errorf("QUIC outbound settings: %w", err)
		}
		return newOutbound(ctx, &s)
	}))
}

// Message is the engine's form of s.
func Message(s *Settings) (*serial.TypedMessage, error) {
	data, err := json.Marshal(s)
	if err != nil {
		return nil, err
	}
	msg := messageType.New()
	msg.Set(msg.Descriptor().Fields().Get(0), protoreflect.ValueOfBytes(data))
	return serial.ToTypedMessage(msg.Interface()), nil
}

// Swap puts each outbound of swaps (by tag) in place of the placeholder the
// configuration was built with. A tag with no outbound in config is an error:
// the placeholder would otherwise silently drop that server's traffic.
func Swap(config *core.Config, swaps map[string]*Settings) error {
	for tag, s := range swaps {
		found := false
		for _, out := range config.Outbound {
			if out.Tag != tag {
				continue
			}
			msg, err := Message(s)
			if err != nil {
				return err
			}
			out.ProxySettings = msg
			found = true
		}
		if !found {
			return fmt.Errorf("QUIC outbound %q is missing from the built configuration", tag)
		}
	}
	return nil
}

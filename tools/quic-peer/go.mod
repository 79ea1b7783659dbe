module orvelvpn/tools/quic-peer

go 1.26

require (
	github.com/sagernet/sing v0.9.0-beta.4
	github.com/sagernet/sing-quic v0.7.0
)

require (
	github.com/andybalholm/brotli v1.0.6 // indirect
	github.com/gofrs/uuid/v5 v5.5.1 // indirect
	github.com/klauspost/compress v1.17.9 // indirect
	github.com/metacubex/utls v1.8.7 // indirect
	github.com/quic-go/qpack v0.6.0 // indirect
	github.com/sagernet/quic-go v0.61.0-sing-box-mod.6 // indirect
	golang.org/x/crypto v0.54.0 // indirect
	golang.org/x/exp v0.0.0-20250911091902-df9299821621 // indirect
	golang.org/x/net v0.56.0 // indirect
	golang.org/x/sys v0.47.0 // indirect
	golang.org/x/text v0.40.0 // indirect
)

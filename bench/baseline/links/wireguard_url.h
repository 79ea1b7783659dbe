// wireguard:// links: the private key before the host, the peer and
// interface values in the query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "baseline/links/uri_link_url.h"

namespace baseline {

class WireGuardURL : public UriLinkURL {
public:
    explicit WireGuardURL(std::string text);

    std::optional<std::string> privateKey;
    std::optional<std::string> publicKey;
    std::string mtu = "1420";
    std::string addressWg = "172.16.0.2/32";
    std::optional<std::string> presharedKey;
    std::vector<std::int64_t> reserved{0, 0, 0};
    std::vector<std::string> allowedIPs{"0.0.0.0/0", "::/0"};
    std::int64_t keepAlive = 0;

    Json outbound1() const override;
};

}  // namespace baseline

#include "links/v2ray_links.h"

#include <array>
#include <stdexcept>
#include <string>

#include "links/h1_xray_url.h"
#include "links/h2_xray_url.h"
#include "links/http_url.h"
#include "links/shadowsocks_url.h"
#include "links/socks_url.h"
#include "links/text_codec.h"
#include "links/trojan_url.h"
#include "links/vless_url.h"
#include "links/vmess_url.h"
#include "links/wireguard_url.h"

namespace V2rayLinks {

namespace {

using Factory = std::unique_ptr<V2RayURL> (*)(std::string);

template <typename Parser>
std::unique_ptr<V2RayURL> make(std::string text) {
    return std::make_unique<Parser>(std::move(text));
}

struct Kind {
    std::string_view scheme;
    Factory create;
};

// The one list of link kinds, tried in this order; a scheme must match
// exactly, so "hysteria2" links never reach the Hysteria 1 parser.
constexpr std::array<Kind, 9> kKinds = {{
    {"vmess", &make<VmessURL>},
    {"vless", &make<VlessURL>},
    {"trojan", &make<TrojanURL>},
    {"ss", &make<ShadowSocksURL>},
    {"socks", &make<SocksURL>},
    {"http", &make<HttpURL>},
    {"wireguard", &make<WireGuardURL>},
    {"hysteria2", &make<H2XrayURL>},
    {"hysteria", &make<H1XrayURL>},
}};

}  // namespace

std::unique_ptr<V2RayURL> parseFromURL(std::string_view text) {
    // Lower-cased here only; each parser checks its own prefix as written.
    const std::string scheme = LinkText::toLowerAscii(text.substr(0, text.find("://")));
    for (const auto& kind : kKinds)
        if (kind.scheme == scheme) return kind.create(std::string(text));
    throw std::invalid_argument("url is invalid - " + scheme);
}

}  // namespace V2rayLinks

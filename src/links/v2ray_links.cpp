#include "links/v2ray_links.h"

#include <cctype>

#include <array>
#include <stdexcept>
#include <string>

#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"
#include "links/h1_xray_url.h"
#include "links/h2_xray_url.h"
#include "links/http_url.h"
#include "links/shadowsocks_url.h"
#include "links/socks_url.h"
#include "links/trojan_url.h"
#include "links/tuic_url.h"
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
constexpr std::array<Kind, 10> kKinds = {{
    {"vmess", &make<VmessURL>},
    {"vless", &make<VlessURL>},
    {"trojan", &make<TrojanURL>},
    {"ss", &make<ShadowSocksURL>},
    {"socks", &make<SocksURL>},
    {"http", &make<HttpURL>},
    {"wireguard", &make<WireGuardURL>},
    {"hysteria2", &make<H2XrayURL>},
    {"hysteria", &make<H1XrayURL>},
    {"tuic", &make<TuicURL>},
}};

}  // namespace

namespace {

// A scheme as URLs write it: a letter, then letters, digits, "+", "-", ".".
bool looksLikeScheme(std::string_view s) {
    if (s.empty() || s.size() > 32 || !std::isalpha(static_cast<unsigned char>(s.front())))
        return false;
    for (const char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<V2RayURL> parseFromURL(std::string_view text) {
    // Lower-cased here only; each parser checks its own prefix as written.
    const auto separator = text.find("://");
    const std::string scheme = Text::toLowerAscii(text.substr(0, separator));
    for (const auto& kind : kKinds)
        if (kind.scheme == scheme) return kind.create(std::string(text));
    // The message reaches logs and toasts: an unknown scheme is named, but a
    // text without one (a pasted id, a password) is only measured.
    if (separator == std::string_view::npos || !looksLikeScheme(scheme)) {
        throw std::invalid_argument("url is invalid - (no scheme, " + std::to_string(text.size()) +
                                    " characters)");
    }
    throw std::invalid_argument("url is invalid - " + scheme);
}

}  // namespace V2rayLinks

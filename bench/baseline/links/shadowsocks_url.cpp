#include "baseline/links/shadowsocks_url.h"

#include <array>
#include <stdexcept>

#include "baseline/common/json_object.h"
#include "baseline/links/link_utils.h"
#include "common/base64.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

namespace {

constexpr std::array<std::string_view, 18> kMethods = {
    "aes-128-gcm",
    "aes-256-gcm",
    "chacha20-ietf-poly1305",
    "xchacha20-ietf-poly1305",
    "none",
    "plain",
    "2022-blake3-aes-128-gcm",
    "2022-blake3-aes-256-gcm",
    "2022-blake3-chacha20-poly1305",
    "aes-128-cfb",
    "aes-192-cfb",
    "aes-256-cfb",
    "aes-128-ctr",
    "aes-192-ctr",
    "aes-256-ctr",
    "rc4-md5",
    "chacha20-ietf",
    "chacha20",
};

// The Base64 form of "method:password"; nullopt when it is not one.
std::optional<std::string> decodeCredentials(std::string_view userInfo) {
    try {
        std::string decoded = Utils::safeBase64Decode(Base64::pad(userInfo));
        if (decoded.find(':') != std::string::npos) return decoded;
    } catch (const FormatError&) {
    }
    return std::nullopt;
}

}  // namespace

ShadowSocksURL::ShadowSocksURL(std::string text) : UriLinkURL(std::move(text), "ss://") {
    if (!uri.userInfo.empty()) {
        const std::string decoded = percentDecode(uri.userInfo, false);
        const auto assign = [this](const std::string& credentials) {
            const std::size_t colon = credentials.find(':');
            method = credentials.substr(0, colon);
            password = credentials.substr(colon + 1);
        };
        if (decoded.find(':') != std::string::npos) {
            assign(decoded);
            if (!isValidMethod(method)) {
                if (const auto fromBase64 = decodeCredentials(decoded)) assign(*fromBase64);
            }
        } else if (const auto fromBase64 = decodeCredentials(decoded)) {
            assign(*fromBase64);
        }
    }

    const QueryMap query = decodeQuery();
    if (!query.empty()) populateFromQuery(query, "");

    const bool passwordOptional = method == "none" || method == "plain";
    if (uri.host.empty() || !isValidMethod(method) || (password.empty() && !passwordOptional))
        throw std::invalid_argument("url is invalid: shadowsocks missing host/method/password");
}

bool ShadowSocksURL::isValidMethod(std::string_view name) {
    for (const auto method : kMethods)
        if (method == name) return true;
    return false;
}

Json ShadowSocksURL::outbound1() const {
    Json server = JsonObject()
                      .set("address", uri.host)
                      .set("method", method)
                      .set("password", password)
                      .set("port", port())
                      .set("level", 8);
    return JsonObject()
        .set("tag", "proxy")
        .set("protocol", "shadowsocks")
        .set("settings", JsonObject().set("servers", Json::array({std::move(server)})))
        .set("streamSettings", outboundStreamSettings("tcp", ""))
        .set("proxySettings", nullptr)
        .set("sendThrough", nullptr);
}

}  // namespace baseline

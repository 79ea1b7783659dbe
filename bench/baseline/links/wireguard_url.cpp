#include "baseline/links/wireguard_url.h"

#include <stdexcept>

#include "baseline/common/json_object.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

WireGuardURL::WireGuardURL(std::string text) : UriLinkURL(std::move(text), "wireguard://") {
    if (!uri.userInfo.empty()) privateKey = percentDecode(uri.userInfo, false);

    // Some generators encode these values twice; a second pass reads both forms.
    const QueryMap query = decodeQuery();
    const auto q = [&query](std::string_view key) { return valueOf(query, key); };
    if (const auto value = q("publickey")) publicKey = percentDecode(*value, false);
    if (const auto value = q("mtu")) mtu = *value;
    if (const auto value = q("address")) addressWg = percentDecode(*value, false);
    if (const auto value = q("presharedkey"); value && !value->empty())
        presharedKey = percentDecode(*value, false);
    if (const auto value = q("reserved"); value && value->find(',') != std::string::npos) {
        reserved.clear();
        for (const auto& part : Text::split(*value, ','))
            reserved.push_back(Text::parseDecimal(part).value_or(0));
    }
    if (const auto value = q("allowedips"))
        allowedIPs = Text::split(percentDecode(*value, false), ',');
    if (const auto value = q("keepalive")) keepAlive = Text::parseDecimal(*value).value_or(0);

    const auto blank = [](const std::optional<std::string>& key) {
        return !key || Text::trimAscii(*key).empty();
    };
    if (uri.host.empty() || blank(privateKey) || blank(publicKey))
        throw std::invalid_argument("url is invalid: wireguard missing host/private/public key");
}

Json WireGuardURL::outbound1() const {
    JsonObject peer;
    peer.set("endpoint", uri.host + ":" + std::to_string(port()))
        .set("publicKey", publicKey.value_or(""));
    if (presharedKey) peer.set("preSharedKey", *presharedKey);
    peer.set("allowedIPs", allowedIPs);
    if (keepAlive > 0) peer.set("keepAlive", keepAlive);

    const auto mtuValue = Text::parseDecimal(mtu);
    // One prefix per element: links list several ("10.0.0.2/32,fd00::2/128"),
    // and the engine reads each element as a single prefix.
    Json addresses = Json::array();
    for (const auto& part : Text::split(addressWg, ',')) {
        const std::string prefix = Text::trimUnicode(part);
        if (!prefix.empty()) addresses.push_back(prefix);
    }
    if (addresses.empty()) addresses.push_back(addressWg);
    Json settings = JsonObject()
                        .set("address", std::move(addresses))
                        .set("mtu", mtuValue ? Json(*mtuValue) : Json())
                        .set("peers", Json::array({Json(std::move(peer))}))
                        .set("reserved", reserved)
                        .set("secretKey", privateKey.value_or(""));
    return JsonObject()
        .set("protocol", "wireguard")
        .set("settings", std::move(settings))
        .set("tag", "proxy");
}

}  // namespace baseline

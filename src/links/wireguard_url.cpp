#include "links/wireguard_url.h"

#include <stdexcept>

#include "links/text_codec.h"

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
        for (const auto& part : LinkText::split(*value, ','))
            reserved.push_back(LinkText::parseDecimal(part).value_or(0));
    }
    if (const auto value = q("allowedips"))
        allowedIPs = LinkText::split(percentDecode(*value, false), ',');
    if (const auto value = q("keepalive")) keepAlive = LinkText::parseDecimal(*value).value_or(0);

    const auto blank = [](const std::optional<std::string>& key) {
        return !key || LinkText::trim(*key).empty();
    };
    if (uri.host.empty() || blank(privateKey) || blank(publicKey))
        throw std::invalid_argument("url is invalid: wireguard missing host/private/public key");
}

Json WireGuardURL::outbound1() const {
    Json peer{{"endpoint", uri.host + ":" + std::to_string(port())},
              {"publicKey", publicKey.value_or("")}};
    if (presharedKey) peer["preSharedKey"] = *presharedKey;
    peer["allowedIPs"] = allowedIPs;
    if (keepAlive > 0) peer["keepAlive"] = keepAlive;

    const auto mtuValue = LinkText::parseDecimal(mtu);
    const Json settings{{"address", Json::array({addressWg})},
                        {"mtu", mtuValue ? Json(*mtuValue) : Json()},
                        {"peers", Json::array({peer})},
                        {"reserved", reserved},
                        {"secretKey", privateKey.value_or("")}};
    return Json{{"protocol", "wireguard"}, {"settings", settings}, {"tag", "proxy"}};
}

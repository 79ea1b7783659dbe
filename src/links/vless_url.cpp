#include "links/vless_url.h"

#include <stdexcept>

#include "links/text_codec.h"

VlessURL::VlessURL(std::string text) : UriLinkURL(std::move(text), "vless://") {
    if (uri.host.empty() || uri.userInfo.empty())
        throw std::invalid_argument("url is invalid: vless missing host or id");
    query_ = decodeQuery();
    // With this empty default, a link without "security" ends up with "none".
    populateFromQuery(query_, "");
}

Json VlessURL::outbound1() const {
    const auto q = [this](std::string_view key, const char* fallback) {
        return valueOf(query_, key).value_or(fallback);
    };
    // A missing or unparsable level becomes 8, the level the shared policy describes.
    const Json user{
        {"id", uri.userInfo},
        {"level", LinkText::parseDecimal(q("level", "")).value_or(8)},
        {"security", q("security", "auto")},
        {"encryption", q("encryption", "none")},
        {"flow", q("flow", "")}};
    const Json server{{"address", uri.host}, {"port", port()}, {"users", Json::array({user})}};
    return Json{{"tag", "proxy"},
                {"protocol", "vless"},
                {"settings", {{"vnext", Json::array({server})}}},
                {"streamSettings", outboundStreamSettings(q("type", "tcp"), "")},
                {"proxySettings", nullptr},
                {"sendThrough", nullptr}};
}

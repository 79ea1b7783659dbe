#include "links/trojan_url.h"

#include <stdexcept>

#include "links/text_codec.h"

TrojanURL::TrojanURL(std::string text) : UriLinkURL(std::move(text), "trojan://") {
    if (uri.host.empty() || uri.userInfo.empty())
        throw std::invalid_argument("url is invalid: trojan missing host or password");
    query_ = decodeQuery();
    populateFromQuery(query_, "tls");
    flow = valueOf(query_, "flow").value_or("");
}

Json TrojanURL::outbound1() const {
    // The password goes out as written in the link, escapes included.
    Json server{{"address", uri.host},
                {"port", port()},
                {"password", uri.userInfo},
                {"level", LinkText::parseDecimal(valueOf(query_, "level").value_or("")).value_or(8)}};
    if (!flow.empty()) server["flow"] = flow;
    return Json{{"tag", "proxy"},
                {"protocol", "trojan"},
                {"settings", {{"servers", Json::array({server})}}},
                {"streamSettings", outboundStreamSettings("tcp", "tls")},
                {"proxySettings", nullptr},
                {"sendThrough", nullptr}};
}

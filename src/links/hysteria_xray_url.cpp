#include "links/hysteria_xray_url.h"

#include <stdexcept>

#include "links/text_codec.h"

HysteriaXrayURL::HysteriaXrayURL(std::string text, std::string_view prefix,
                                 const char* missingHostMessage, int version)
    : UriLinkURL(std::move(text), prefix), version_(version) {
    if (uri.host.empty()) throw std::invalid_argument(missingHostMessage);
    username = uri.userInfo.substr(0, uri.userInfo.find(':'));
    query_ = decodeQuery();
}

Json HysteriaXrayURL::tlsSettings() const {
    Json tls = Json::object();
    const std::string pin = queryValue("pcs").value_or("");
    if (!pin.empty())
        tls["pinnedPeerCertSha256"] = pin;
    else
        tls["allowInsecure"] = allowInsecure();
    tls["fingerprint"] = queryValue("fp").value_or("chrome");

    Json alpn = Json::array();
    const std::string alpnText = queryValue("alpn").value_or("");
    if (LinkText::trim(alpnText).empty()) {
        alpn.push_back("h3");
    } else {
        for (const auto& part : LinkText::split(alpnText, ','))
            if (const auto name = LinkText::trim(part); !name.empty()) alpn.push_back(std::string(name));
    }
    tls["alpn"] = std::move(alpn);

    const std::string sni = queryValue("sni").value_or("");
    tls["serverName"] = sni.empty() ? uri.host : sni;
    tls["show"] = false;
    return tls;
}

Json HysteriaXrayURL::outbound1() const {
    Json hysteria{{"auth", username},
                  {"down", queryValue("down").value_or("")},
                  {"up", queryValue("up").value_or("")}};
    addObfuscation(hysteria);
    hysteria["version"] = version_;

    const Json sockopt{{"domainStrategy", "UseIP"},
                       {"happyEyeballs",
                        {{"interleave", 2},
                         {"maxConcurrentTry", 4},
                         {"prioritizeIPv6", false},
                         {"tryDelayMs", 250}}}};
    const Json stream{{"hysteriaSettings", std::move(hysteria)},
                      {"network", "hysteria"},
                      {"security", "tls"},
                      {"sockopt", sockopt},
                      {"tlsSettings", tlsSettings()}};
    return Json{{"protocol", "hysteria"},
                {"settings", {{"address", uri.host}, {"port", port()}, {"version", version_}}},
                {"streamSettings", stream},
                {"tag", "proxy"}};
}

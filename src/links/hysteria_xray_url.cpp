#include "links/hysteria_xray_url.h"

#include <stdexcept>

#include "common/base64.h"
#include "common/json_object.h"
#include "common/text.h"
#include "common/utf8.h"

HysteriaXrayURL::HysteriaXrayURL(std::string text, std::string_view prefix,
                                 const char* missingHostMessage, int version)
    : UriLinkURL(std::move(text), prefix), version_(version) {
    if (uri.host.empty()) throw std::invalid_argument(missingHostMessage);
    username = uri.userInfo.substr(0, uri.userInfo.find(':'));
    query_ = decodeQuery();
    // Version 1 links of the protocol's own form carry the credential in
    // the query.
    if (version_ == 1 && username.empty()) username = firstValue({"auth", "auth_str"}).value_or("");
}

std::optional<std::string> HysteriaXrayURL::firstValue(
    std::initializer_list<std::string_view> keys) const {
    for (const auto key : keys) {
        if (version_ != 1 && key != *keys.begin()) break;
        if (auto value = queryValue(key); value && !value->empty()) return value;
    }
    return std::nullopt;
}

Json HysteriaXrayURL::tlsSettings() const {
    JsonObject tls;
    const std::string pin = queryValue("pcs").value_or("");
    if (!pin.empty())
        tls.set("pinnedPeerCertSha256", pin);
    else
        tls.set("allowInsecure", allowInsecure());
    tls.set("fingerprint", queryValue("fp").value_or("chrome"));

    Json alpn = Json::array();
    const std::string alpnText = queryValue("alpn").value_or("");
    if (Text::trimAscii(alpnText).empty()) {
        // A version 1 server answers only its own protocol name.
        alpn.push_back(version_ == 1 ? "hysteria" : "h3");
    } else {
        for (const auto& part : Text::split(alpnText, ','))
            if (const auto name = Text::trimAscii(part); !name.empty())
                alpn.push_back(std::string(name));
    }
    tls.set("alpn", std::move(alpn));

    const std::string sni = firstValue({"sni", "peer"}).value_or("");
    tls.set("serverName", sni.empty() ? uri.host : sni).set("show", false);
    return Json(std::move(tls));
}

// "mport" names the range a version 1 client hops over ("20000-30000");
// the core reads a text port as such a range.
Json HysteriaXrayURL::portOrRange() const {
    if (version_ == 1)
        if (const auto range = firstValue({"mport"}); range) return *range;
    return port();
}

Json HysteriaXrayURL::outbound1() const {
    Json hysteria = JsonObject()
                        .set("auth", username)
                        .set("down", firstValue({"down", "downmbps"}).value_or(""))
                        .set("up", firstValue({"up", "upmbps"}).value_or(""));
    addObfuscation(hysteria);
    // Version 1's transport: "udp", "wechat-video" or "faketcp" (the core
    // names what it cannot run).
    if (const auto protocol = firstValue({"protocol"}); version_ == 1 && protocol)
        hysteria["protocol"] = *protocol;
    hysteria["version"] = version_;

    Json sockopt = JsonObject()
                       .set("domainStrategy", "UseIP")
                       .set("happyEyeballs", JsonObject()
                                                 .set("interleave", 2)
                                                 .set("maxConcurrentTry", 4)
                                                 .set("prioritizeIPv6", false)
                                                 .set("tryDelayMs", 250));
    Json stream = JsonObject()
                      .set("hysteriaSettings", std::move(hysteria))
                      .set("network", "hysteria")
                      .set("security", "tls")
                      .set("sockopt", std::move(sockopt))
                      .set("tlsSettings", tlsSettings());
    return JsonObject()
        .set("protocol", "hysteria")
        .set("settings", JsonObject()
                             .set("address", uri.host)
                             .set("port", portOrRange())
                             .set("version", version_))
        .set("streamSettings", std::move(stream))
        .set("tag", "proxy");
}

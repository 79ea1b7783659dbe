#include "baseline/links/hysteria_xray_url.h"

#include <stdexcept>

#include "baseline/common/json_object.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

HysteriaXrayURL::HysteriaXrayURL(std::string text, std::string_view prefix,
                                 const char* missingHostMessage, int version)
    : UriLinkURL(std::move(text), prefix), version_(version) {
    if (uri.host.empty()) throw std::invalid_argument(missingHostMessage);
    username = uri.userInfo.substr(0, uri.userInfo.find(':'));
    query_ = decodeQuery();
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
        alpn.push_back("h3");
    } else {
        for (const auto& part : Text::split(alpnText, ','))
            if (const auto name = Text::trimAscii(part); !name.empty())
                alpn.push_back(std::string(name));
    }
    tls.set("alpn", std::move(alpn));

    const std::string sni = queryValue("sni").value_or("");
    tls.set("serverName", sni.empty() ? uri.host : sni).set("show", false);
    return Json(std::move(tls));
}

Json HysteriaXrayURL::outbound1() const {
    Json hysteria = JsonObject()
                        .set("auth", username)
                        .set("down", queryValue("down").value_or(""))
                        .set("up", queryValue("up").value_or(""));
    addObfuscation(hysteria);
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
        .set("settings",
             JsonObject().set("address", uri.host).set("port", port()).set("version", version_))
        .set("streamSettings", std::move(stream))
        .set("tag", "proxy");
}

}  // namespace baseline

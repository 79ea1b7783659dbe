#include "links/tuic_url.h"

#include <stdexcept>

#include "common/json_object.h"
#include "common/text.h"

TuicURL::TuicURL(std::string text) : UriLinkURL(std::move(text), "tuic://") {
    if (uri.host.empty()) throw std::invalid_argument("url is invalid: tuic missing host");
    // Decoding comes before the split, so an encoded colon separates too. Only the first colon
    // counts: "a:b:c" gives uuid "a" and password "b:c". Without a colon the whole text is the
    // uuid and the password stays empty.
    const std::string credentials = percentDecode(uri.userInfo, false);
    const auto colon = credentials.find(':');
    uuid = credentials.substr(0, colon);
    if (colon != std::string::npos) password = credentials.substr(colon + 1);
    if (uuid.empty()) throw std::invalid_argument("url is invalid: tuic missing uuid");
    query_ = decodeQuery();
}

Json TuicURL::tlsSettings() const {
    JsonObject tls;
    const std::string pin = valueOf(query_, "pcs").value_or("");
    if (!pin.empty()) {
        // A pin takes the place of allowInsecure; the two are not written together.
        tls.set("pinnedPeerCertSha256", pin);
    } else {
        const std::string insecure = valueOf(query_, "allow_insecure").value_or("");
        // allowInsecure() looks up "insecure" through qMap, while "allow_insecure" is read here;
        // either one is enough.
        tls.set("allowInsecure", allowInsecure() || insecure == "1" ||
                                     Text::equalsIgnoreCaseAscii(insecure, "true"));
    }
    Json alpn = Json::array();
    for (const auto& part : Text::split(valueOf(query_, "alpn").value_or(""), ','))
        if (const auto name = Text::trimAscii(part); !name.empty())
            alpn.push_back(std::string(name));
    // Blank entries were dropped above, so "h3, ,h2" gives two names, and a missing or blank list
    // becomes ["h3"].
    if (alpn.empty()) alpn.push_back("h3");
    tls.set("alpn", std::move(alpn));
    const std::string sni = valueOf(query_, "sni").value_or("");
    tls.set("serverName", sni.empty() ? uri.host : sni).set("show", false);
    return Json(std::move(tls));
}

Json TuicURL::outbound1() const {
    JsonObject settings;
    settings.set("address", uri.host)
        .set("port", port())
        .set("uuid", uuid)
        .set("password", password);
    if (const auto cc = valueOf(query_, "congestion_control"); cc && !cc->empty())
        settings.set("congestion_control", *cc);
    if (const auto mode = valueOf(query_, "udp_relay_mode"); mode && !mode->empty())
        settings.set("udp_relay_mode", *mode);
    Json stream = JsonObject()
                      .set("network", "raw")
                      .set("security", "tls")
                      .set("sockopt", JsonObject().set("domainStrategy", "UseIP"))
                      .set("tlsSettings", tlsSettings());
    return JsonObject()
        .set("protocol", "tuic")
        .set("settings", Json(std::move(settings)))
        .set("streamSettings", std::move(stream))
        .set("tag", "proxy");
}

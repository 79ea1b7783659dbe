#include "links/v2ray_url.h"

#include <iostream>

#include "links/text_codec.h"

namespace {

Json nullIfEmpty(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json splitList(const std::string& text) {
    Json list = Json::array();
    for (auto& part : LinkText::split(text, ',')) list.push_back(std::move(part));
    return list;
}

std::string firstOfList(const std::string& text) { return text.substr(0, text.find(',')); }

Json hostHeaders(const std::string& host) {
    return host.empty() ? Json::object() : Json{{"Host", host}};
}

}  // namespace

V2RayURL::V2RayURL(std::string text)
    : url(std::move(text)),
      httpInbound{{"tag", "in_http"},
                  {"port", 10808},
                  {"protocol", "http"},
                  {"listen", "127.0.0.1"},
                  {"settings", {{"timeout", 360}}}},
      socksInbound{{"tag", "in_proxy"},
                   {"port", 10809},
                   {"protocol", "socks"},
                   {"listen", "127.0.0.1"},
                   {"settings", {{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}}},
                   {"sniffing",
                    {{"destOverride", Json::array()}, {"enabled", false}, {"routeOnly", false}}}},
      directOutbound{{"tag", "direct"},
                     {"protocol", "freedom"},
                     {"settings", {{"domainStrategy", "UseIp"}}}},
      blockOutbound{{"tag", "blackhole"}, {"protocol", "blackhole"}, {"settings", Json::object()}},
      streamSetting{{"network", "tcp"},          {"security", nullptr},
                    {"tcpSettings", nullptr},    {"kcpSettings", nullptr},
                    {"wsSettings", nullptr},     {"httpSettings", nullptr},
                    {"tlsSettings", nullptr},    {"quicSettings", nullptr},
                    {"realitySettings", nullptr}, {"grpcSettings", nullptr},
                    {"httpupgradeSettings", nullptr}, {"splithttpSettings", nullptr},
                    {"xhttpSettings", nullptr},  {"dsSettings", nullptr},
                    {"sockopt", nullptr}} {}

bool V2RayURL::allowInsecure() const {
    const QueryMap query = qMap();
    const auto value = valueOf(query, "insecure");
    return value && (*value == "1" || LinkText::equalsIgnoreCaseAscii(*value, "true"));
}

std::string V2RayURL::populateTransportSettings(
    const std::optional<std::string>& headerType, const std::optional<std::string>& host,
    const std::optional<std::string>& key, const std::optional<std::string>& mode,
    const std::optional<std::string>& path, const std::optional<std::string>& quicSecurity,
    const std::optional<std::string>& seed, const std::optional<std::string>& serviceName,
    const std::string& network) {
    try {
        for (const char* name : {"tcpSettings", "wsSettings", "httpSettings", "grpcSettings",
                                 "kcpSettings", "quicSettings", "httpupgradeSettings",
                                 "splithttpSettings", "xhttpSettings"})
            streamSetting.erase(name);
        streamSetting["network"] = network;

        const std::string h(LinkText::trim(host.value_or("")));
        const std::string p(LinkText::trim(path.value_or("")));
        const std::string pathOrRoot = p.empty() ? std::string("/") : p;

        if (network == "tcp") {
            if (headerType != "http") {
                streamSetting["tcpSettings"] = {{"header", {{"type", "none"}}}};
                return h;
            }
            const Json request{
                {"path", p.empty() ? Json::array({"/"}) : splitList(p)},
                {"headers",
                 {{"Host", h.empty() ? Json::array() : splitList(h)},
                  {"User-Agent", Json::array({"Mozilla/5.0"})}}},
                {"version", "1.1"},
                {"method", "GET"}};
            streamSetting["tcpSettings"] = {{"header", {{"type", "http"}, {"request", request}}}};
            return firstOfList(h);
        }
        if (network == "kcp") {
            streamSetting["kcpSettings"] = {{"mtu", 1350},
                                            {"tti", 50},
                                            {"uplinkCapacity", 12},
                                            {"downlinkCapacity", 100},
                                            {"congestion", false},
                                            {"header", {{"type", headerType.value_or("none")}}},
                                            {"seed", nullIfEmpty(seed.value_or(""))}};
            return "";
        }
        if (network == "ws") {
            streamSetting["wsSettings"] = {{"path", pathOrRoot}, {"headers", hostHeaders(h)}};
            return h;
        }
        if (network == "http" || network == "h2") {
            streamSetting["network"] = "http";
            streamSetting["httpSettings"] = {{"host", h.empty() ? Json::array() : splitList(h)},
                                             {"path", pathOrRoot}};
            return firstOfList(h);
        }
        if (network == "quic") {
            streamSetting["quicSettings"] = {{"security", quicSecurity.value_or("none")},
                                             {"key", key.value_or("")},
                                             {"header", {{"type", headerType.value_or("none")}}}};
            return "";
        }
        if (network == "grpc") {
            streamSetting["grpcSettings"] = {{"serviceName", serviceName.value_or("")},
                                             {"multiMode", mode == "multi"}};
            return h;
        }
        if (network == "httpupgrade" || network == "splithttp") {
            streamSetting[network + "Settings"] = {
                {"path", pathOrRoot}, {"host", h}, {"headers", hostHeaders(h)}};
            return h;
        }
        if (network == "xhttp") {
            streamSetting["xhttpSettings"] = {
                {"path", pathOrRoot}, {"host", h}, {"mode", mode.value_or("auto")}};
            return h;
        }
        return "";
    } catch (const std::exception& error) {
        // A transport we cannot describe must not cost the user the server:
        // keep what was written and carry on without a server-name fallback.
        std::cerr << "Err URL TLS: " << error.what() << '\n';
        return "";
    }
}

void V2RayURL::populateTlsSettings(bool allowInsecure, const std::optional<std::string>& alpn,
                                   const std::optional<std::string>& fingerprint,
                                   const std::optional<std::string>& pinnedCert,
                                   const std::string& publicKey, const std::string& shortId,
                                   const std::string& serverName, const std::string& spiderX,
                                   const std::string& security) {
    streamSetting.erase("tlsSettings");
    streamSetting.erase("realitySettings");
    if (security.empty()) {
        streamSetting["security"] = "none";
        return;
    }
    streamSetting["security"] = security;
    if (security == "tls") {
        Json tls{{"serverName", nullIfEmpty(serverName)}};
        if (pinnedCert && !pinnedCert->empty())
            tls["pinnedPeerCertSha256"] = *pinnedCert;
        else
            tls["allowInsecure"] = allowInsecure;
        tls["fingerprint"] = fingerprint.value_or("chrome");
        tls["alpn"] = (alpn && !alpn->empty()) ? splitList(*alpn) : Json();
        tls["show"] = false;
        streamSetting["tlsSettings"] = std::move(tls);
    } else if (security == "reality") {
        streamSetting["realitySettings"] = {{"serverName", serverName},
                                            {"fingerprint", fingerprint.value_or("chrome")},
                                            {"publicKey", publicKey},
                                            {"shortId", shortId},
                                            {"spiderX", spiderX},
                                            {"show", false}};
    }
}

void V2RayURL::populateFromQuery(const QueryMap& query, const std::string& defaultSecurity) {
    const auto q = [&query](std::string_view key) { return valueOf(query, key); };
    const std::string fallback = populateTransportSettings(
        q("headerType"), q("host"), q("key"), q("mode"), q("path"), q("quicSecurity"), q("seed"),
        q("serviceName"), q("type").value_or("tcp"));
    populateTlsSettings(allowInsecure(), q("alpn"), q("fp"), q("pcs"), q("pbk").value_or(""),
                        q("sid").value_or(""), q("sni").value_or(fallback), q("spx").value_or(""),
                        q("security").value_or(defaultSecurity));
}

std::optional<std::string> V2RayURL::valueOf(const QueryMap& query, std::string_view key) {
    const auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

Json V2RayURL::outboundStreamSettings(const std::string& networkFallback,
                                      const std::string& securityFallback) const {
    const auto textOr = [this](const char* key, const std::string& fallback) {
        const auto it = streamSetting.find(key);
        return (it != streamSetting.end() && it->is_string()) ? *it : Json(fallback);
    };
    Json settings{{"network", textOr("network", networkFallback)},
                  {"security", textOr("security", securityFallback)},
                  {"sockopt", nullptr}};
    for (const char* name : {"tlsSettings", "realitySettings", "tcpSettings", "wsSettings",
                             "httpSettings", "grpcSettings", "kcpSettings", "quicSettings",
                             "httpupgradeSettings", "splithttpSettings", "xhttpSettings"}) {
        const auto it = streamSetting.find(name);
        if (it != streamSetting.end() && !it->is_null()) settings[name] = *it;
    }
    return settings;
}

Json V2RayURL::fullConfiguration() const {
    const Json policy{
        {"levels",
         {{"8", {{"connIdle", 300}, {"downlinkOnly", 1}, {"handshake", 4}, {"uplinkOnly", 1}}}}},
        {"system",
         {{"statsInboundUplink", true},
          {"statsInboundDownlink", true},
          {"statsOutboundUplink", true},
          {"statsOutboundDownlink", true}}}};
    return Json{{"stats", Json::object()},
                {"policy", policy},
                {"log", log},
                {"inbounds", Json::array({socksInbound, httpInbound})},
                {"outbounds", Json::array({outbound1(), directOutbound, blockOutbound})},
                {"dns", dns},
                {"routing", routing}};
}

std::string V2RayURL::getFullConfiguration() const {
    return JsonText::pretty(removeNulls(fullConfiguration()), 2);
}

Json V2RayURL::removeNulls(const Json& value) {
    if (value.is_object()) {
        Json cleaned = Json::object();
        for (const auto& [name, member] : value.items()) {
            Json inner = removeNulls(member);
            if (!inner.is_null()) cleaned[name] = std::move(inner);
        }
        return cleaned;
    }
    if (value.is_array()) {
        Json cleaned = Json::array();
        for (const auto& element : value) {
            Json inner = removeNulls(element);
            if (!inner.is_null()) cleaned.push_back(std::move(inner));
        }
        return cleaned;
    }
    return value;
}

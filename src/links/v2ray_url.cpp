/*
 * Holds the JSON building that link parsers share: transport and TLS sections for one server, and
 * the complete configuration around its proxy outbound. The transport builder runs before the TLS
 * builder, because it returns the host used as fallback server name; both write into
 * streamSetting. outboundStreamSettings later turns that into the outbound's section, and
 * configurationOf wraps the outbound with the shared inbounds, outbounds and policy. Some unset
 * values travel as nulls until stripNulls removes them at the end. The release methods move data
 * out of the object, so they must be its last use.
 */
#include "links/v2ray_url.h"
#include "common/local_ports.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <vector>

#include "common/base64.h"
#include "common/json_object.h"
#include "common/text.h"
#include "common/utf8.h"
#include "links/pretty_json.h"

namespace {

// A null member is dropped by stripNulls, so an empty text ends up as an absent member instead of
// "".
Json nullIfEmpty(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

// An empty text gives an empty list, not a list of one empty text.
Json splitList(const std::string& text) {
    Json list = Json::array();
    if (text.empty()) return list;
    for (auto& part : Text::split(text, ',')) list.push_back(std::move(part));
    return list;
}

std::string firstOfList(const std::string& text) {
    // Without a comma, find returns npos and substr takes the whole text; "a.com,b.com" gives
    // "a.com".
    return text.substr(0, text.find(','));
}

Json hostHeaders(const std::string& host) {
    return host.empty() ? Json::object() : Json(JsonObject().set("Host", host));
}

Json headerOfType(std::string type) {
    return JsonObject().set("type", std::move(type));
}

// Removes the named members, keeping the others in their order. One pass:
// erasing members one by one shifts (and, the keys being constant, copies)
// the members after each of them every time.
void eraseMembers(Json& object, std::initializer_list<std::string_view> names) {
    auto& members = object.get_ref<Json::object_t&>();
    const auto named = [&names](const std::string& key) {
        return std::find(names.begin(), names.end(), key) != names.end();
    };
    // Looking for a first match before building anything leaves the object untouched, with no
    // allocation, when none of the names is present.
    const auto first = std::find_if(members.begin(), members.end(),
                                    [&named](const auto& member) { return named(member.first); });
    if (first == members.end()) return;
    Json::object_t kept;
    kept.reserve(members.size());
    // Values are moved but keys are copied, because a key is constant inside its pair. The
    // moved-from members are discarded with the old sequence after the swap.
    for (auto& member : members)
        if (!named(member.first)) kept.emplace_back(member.first, std::move(member.second));
    members.swap(kept);
}

// Drops null members and elements in place, deepest first.
void stripNulls(Json& value) {
    if (value.is_object()) {
        auto& members = value.get_ref<Json::object_t&>();
        // The end is read again on every round and erase hands back the next position; advancing
        // the old iterator after an erase would use an invalid one.
        for (auto it = members.begin(); it != members.end();) {
            stripNulls(it->second);
            it = it->second.is_null() ? members.erase(it) : std::next(it);
        }
    } else if (value.is_array()) {
        auto& elements = value.get_ref<Json::array_t&>();
        // Elements are cleaned inside first, then the null ones go in one pass. [null, {"a":
        // null}] becomes [{}]: the map loses its member but is not itself null.
        for (auto& element : elements) stripNulls(element);
        std::erase_if(elements, [](const Json& element) { return element.is_null(); });
    }
}

// The sections every link's configuration is made of, built once. Only the
// working transport settings are copied into each parser; the others are
// copied only into a whole configuration.
struct Prototypes {
    // Both local inbounds listen on the loopback address, so other devices cannot connect to them.
    Json httpInbound = JsonObject()
                           .set("tag", "in_http")
                           .set("port", 10808)
                           .set("protocol", "http")
                           .set("listen", "127.0.0.1")
                           .set("settings", JsonObject().set("timeout", 360));
    Json socksInbound =
        JsonObject()
            .set("tag", "in_proxy")
            .set("port", LocalPorts::kSocks)
            .set("protocol", "socks")
            .set("listen", "127.0.0.1")
            .set("settings",
                 JsonObject().set("auth", "noauth").set("udp", true).set("userLevel", 8))
            .set("sniffing", JsonObject()
                                 .set("destOverride", Json::array())
                                 .set("enabled", false)
                                 .set("routeOnly", false));
    Json directOutbound = JsonObject()
                              .set("tag", "direct")
                              .set("protocol", "freedom")
                              .set("settings", JsonObject().set("domainStrategy", "UseIp"));
    Json blockOutbound = JsonObject()
                             .set("tag", "blackhole")
                             .set("protocol", "blackhole")
                             .set("settings", Json::object());
    // "security" holds its place after "network" before it has a value; the
    // transport and TLS sections are appended when written, after their
    // previous values are erased, so no other member needs a place kept.
    Json streamSetting = JsonObject().set("network", "tcp").set("security", nullptr);
    // The key "8" is a user level. It matches userLevel 8 of the socks inbound and the default
    // level that the VLESS and VMess parsers give their user, so changing the number in one place
    // detaches these limits from the others.
    Json policy = JsonObject()
                      .set("levels", JsonObject().set("8", JsonObject()
                                                               .set("connIdle", 300)
                                                               .set("downlinkOnly", 1)
                                                               .set("handshake", 4)
                                                               .set("uplinkOnly", 1)))
                      .set("system", JsonObject()
                                         .set("statsInboundUplink", true)
                                         .set("statsInboundDownlink", true)
                                         .set("statsOutboundUplink", true)
                                         .set("statsOutboundDownlink", true));
};

const Prototypes& prototypes() {
    // A local static is built on the first call, and the language makes that initialization
    // thread-safe. Everyone shares it as const, so callers copy what they want to change.
    static const Prototypes instance;
    return instance;
}

}  // namespace

// Each parser gets its own copy of the stream prototype, which the builders then edit.
V2RayURL::V2RayURL(std::string text)
    : url(std::move(text)), streamSetting(prototypes().streamSetting) {}

// Only "1" and "true" in any letter case count; "yes" or an absent key gives false. The query
// comes from the virtual qMap, so when a constructor gets here, the map behind an override must
// already be filled. During construction the call reaches the class being constructed, not a class
// derived from it.
bool V2RayURL::allowInsecure() const {
    const QueryMap query = qMap();
    const auto value = valueOf(query, "insecure");
    return value && (*value == "1" || Text::equalsIgnoreCaseAscii(*value, "true"));
}

// Writes at most one transport section, chosen by `network`, and returns the host that may serve
// as TLS server name, or "" when the transport has none. For example, "h2" with host "a.com,b.com"
// stores network "http" and the host list ["a.com", "b.com"], and returns "a.com".
std::string V2RayURL::populateTransportSettings(
    const std::optional<std::string>& headerType, const std::optional<std::string>& host,
    const std::optional<std::string>& key, const std::optional<std::string>& mode,
    const std::optional<std::string>& path, const std::optional<std::string>& quicSecurity,
    const std::optional<std::string>& seed, const std::optional<std::string>& serviceName,
    const std::string& network) {
    try {
        // Sections of every transport are erased first, so a second call with another network does
        // not leave the earlier one behind. A new transport section needs its name here and in
        // outboundStreamSettings.
        eraseMembers(streamSetting,
                     {"tcpSettings", "wsSettings", "httpSettings", "grpcSettings", "kcpSettings",
                      "quicSettings", "httpupgradeSettings", "splithttpSettings", "xhttpSettings"});
        streamSetting["network"] = network;

        const std::string h(Text::trimAscii(host.value_or("")));
        const std::string p(Text::trimAscii(path.value_or("")));
        const std::string pathOrRoot = p.empty() ? std::string("/") : p;

        if (network == "tcp") {
            // An absent headerType also differs from "http" and takes this branch. The path is not
            // used here, and the host is only returned, not written.
            if (headerType != "http") {
                streamSetting["tcpSettings"] = JsonObject().set("header", headerOfType("none"));
                return h;
            }
            // Path and host are both comma lists here: "/a,/b" becomes ["/a", "/b"]. An empty path
            // becomes ["/"], while an empty host gives an empty Host list.
            Json request = JsonObject()
                               .set("path", p.empty() ? Json::array({"/"}) : splitList(p))
                               .set("headers", JsonObject()
                                                   .set("Host", splitList(h))
                                                   .set("User-Agent", Json::array({"Mozilla/5.0"})))
                               .set("version", "1.1")
                               .set("method", "GET");
            streamSetting["tcpSettings"] = JsonObject().set(
                "header", JsonObject().set("type", "http").set("request", std::move(request)));
            return firstOfList(h);
        }
        if (network == "kcp") {
            // An empty seed becomes null and disappears from the cleaned output. The host plays no
            // part in this transport, so no fallback name is returned.
            streamSetting["kcpSettings"] =
                JsonObject()
                    .set("mtu", 1350)
                    .set("tti", 50)
                    .set("uplinkCapacity", 12)
                    .set("downlinkCapacity", 100)
                    .set("congestion", false)
                    .set("header", headerOfType(headerType.value_or("none")))
                    .set("seed", nullIfEmpty(seed.value_or("")));
            return "";
        }
        if (network == "ws") {
            streamSetting["wsSettings"] =
                JsonObject().set("path", pathOrRoot).set("headers", hostHeaders(h));
            return h;
        }
        if (network == "http" || network == "h2") {
            // Overwrites the name stored above, so that "h2" and "http" come out alike and share
            // httpSettings.
            streamSetting["network"] = "http";
            streamSetting["httpSettings"] =
                JsonObject().set("host", splitList(h)).set("path", pathOrRoot);
            return firstOfList(h);
        }
        if (network == "quic") {
            streamSetting["quicSettings"] =
                JsonObject()
                    .set("security", quicSecurity.value_or("none"))
                    .set("key", key.value_or(""))
                    .set("header", headerOfType(headerType.value_or("none")));
            return "";
        }
        if (network == "grpc") {
            // Only the exact mode "multi" turns multiMode on; an absent mode compares unequal and
            // gives false.
            streamSetting["grpcSettings"] = JsonObject()
                                                .set("serviceName", serviceName.value_or(""))
                                                .set("multiMode", mode == "multi");
            return h;
        }
        if (network == "httpupgrade" || network == "splithttp") {
            // The member name is built from the network, giving "httpupgradeSettings" or
            // "splithttpSettings". Both spellings must match the lists that erase and copy the
            // sections.
            streamSetting[network + "Settings"] =
                JsonObject().set("path", pathOrRoot).set("host", h).set("headers", hostHeaders(h));
            return h;
        }
        if (network == "xhttp") {
            streamSetting["xhttpSettings"] = JsonObject()
                                                 .set("path", pathOrRoot)
                                                 .set("host", h)
                                                 .set("mode", mode.value_or("auto"));
            return h;
        }
        // An unknown network keeps its name in "network" but gets no section of its own.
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
    eraseMembers(streamSetting, {"tlsSettings", "realitySettings"});
    if (security.empty()) {
        // The text "none" is stored instead of null, so outboundStreamSettings uses it and not its
        // own fallback.
        streamSetting["security"] = "none";
        return;
    }
    // A value other than "tls" or "reality" is stored as given, without a section.
    streamSetting["security"] = security;
    if (security == "tls") {
        JsonObject tls;
        // An empty server name becomes null here and vanishes from the cleaned output; the reality
        // branch below keeps empty texts as they are.
        tls.set("serverName", nullIfEmpty(serverName));
        // With a pinned certificate, allowInsecure is left out altogether, whatever the argument
        // says.
        if (pinnedCert && !pinnedCert->empty())
            tls.set("pinnedPeerCertSha256", *pinnedCert);
        else
            tls.set("allowInsecure", allowInsecure);
        // "chrome" stands in only for an absent fingerprint; one that is present but empty is
        // written as it is. An alpn of "h2,http/1.1" becomes a two-element list, and an empty one
        // becomes null.
        tls.set("fingerprint", fingerprint.value_or("chrome"))
            .set("alpn", (alpn && !alpn->empty()) ? splitList(*alpn) : Json())
            .set("show", false);
        streamSetting["tlsSettings"] = std::move(tls);
    } else if (security == "reality") {
        streamSetting["realitySettings"] = JsonObject()
                                               .set("serverName", serverName)
                                               .set("fingerprint", fingerprint.value_or("chrome"))
                                               .set("publicKey", publicKey)
                                               .set("shortId", shortId)
                                               .set("spiderX", spiderX)
                                               .set("show", false);
    }
}

void V2RayURL::populateFromQuery(const QueryMap& query, const std::string& defaultSecurity) {
    const auto q = [&query](std::string_view key) { return valueOf(query, key); };
    // This must run before the TLS builder, which needs the returned host when the link has no
    // "sni". A link without "type" is treated as "tcp".
    const std::string fallback = populateTransportSettings(
        q("headerType"), q("host"), q("key"), q("mode"), q("path"), q("quicSecurity"), q("seed"),
        q("serviceName"), q("type").value_or("tcp"));
    // The defaults apply to absent keys only: "sni=" with nothing after it, if the map holds it,
    // keeps the empty name and does not take the fallback.
    populateTlsSettings(allowInsecure(), q("alpn"), q("fp"), q("pcs"), q("pbk").value_or(""),
                        q("sid").value_or(""), q("sni").value_or(fallback), q("spx").value_or(""),
                        q("security").value_or(defaultSecurity));
}

std::optional<std::string> V2RayURL::valueOf(const QueryMap& query, std::string_view key) {
    // The map's transparent comparator lets a string_view be looked up without building a
    // temporary string.
    const auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

Json V2RayURL::outboundStreamSettings(const std::string& networkFallback,
                                      const std::string& securityFallback) const {
    // The fallback is used when the member is missing or is not a string, as with the prototype's
    // null "security" before the TLS builder has run.
    const auto textOr = [this](const char* key, const std::string& fallback) {
        const auto it = streamSetting.find(key);
        return (it != streamSetting.end() && it->is_string()) ? *it : Json(fallback);
    };
    JsonObject settings;
    settings.set("network", textOr("network", networkFallback))
        .set("security", textOr("security", securityFallback))
        .set("sockopt", nullptr);
    // Sections are copied by this fixed list, so a name missing here never reaches the outbound.
    // The output follows the list's order, not the order in which they were written.
    for (const char* name : {"tlsSettings", "realitySettings", "tcpSettings", "wsSettings",
                             "httpSettings", "grpcSettings", "kcpSettings", "quicSettings",
                             "httpupgradeSettings", "splithttpSettings", "xhttpSettings"}) {
        const auto it = streamSetting.find(name);
        if (it != streamSetting.end() && !it->is_null()) settings.set(name, streamSection(*it));
    }
    return Json(std::move(settings));
}

Json V2RayURL::streamSection(const Json& section) const {
    // In the normal case a copy is returned, so outbound1 can be called again with the same
    // result.
    if (!releasing_) return section;
    // Only releaseProxyOutbound, which is not const, sets releasing_: the
    // object is not a const one, and streamSetting is not read again.
    return std::move(const_cast<Json&>(section));
}

namespace {

// The whole configuration around `proxy`, with the given sections; an unset
// section is an empty map.
Json configurationOf(Json proxy, std::optional<Json> log, std::optional<Json> dns,
                     std::optional<Json> routing) {
    const Prototypes& shared = prototypes();
    Json inbounds = Json::array();
    inbounds.push_back(shared.socksInbound);
    inbounds.push_back(shared.httpInbound);
    Json outbounds = Json::array();
    // The proxy goes first because Xray sends traffic that no routing rule matches to the first
    // outbound.
    outbounds.push_back(std::move(proxy));
    outbounds.push_back(shared.directOutbound);
    outbounds.push_back(shared.blockOutbound);
    // The optionals are this function's own parameters, so moving from them leaves the caller's
    // members alone unless the caller moved them in.
    const auto section = [](std::optional<Json>& value) {
        return value ? std::move(*value) : Json::object();
    };
    return JsonObject()
        .set("stats", Json::object())
        .set("policy", shared.policy)
        .set("log", section(log))
        .set("inbounds", std::move(inbounds))
        .set("outbounds", std::move(outbounds))
        .set("dns", section(dns))
        .set("routing", section(routing));
}

}  // namespace

Json V2RayURL::fullConfiguration() const {
    return configurationOf(outbound1(), log, dns, routing);
}

Json V2RayURL::releaseConfiguration() {
    // Only log, dns and routing are moved; releasing_ stays as it was. A moved-from optional still
    // holds a value, now a null Json, so a second call would lose these sections instead of
    // writing empty maps.
    Json configuration =
        configurationOf(outbound1(), std::move(log), std::move(dns), std::move(routing));
    stripNulls(configuration);
    return configuration;
}

Json V2RayURL::proxyOutbound() const {
    Json outbound = outbound1();
    stripNulls(outbound);
    return outbound;
}

Json V2RayURL::releaseProxyOutbound() {
    // The flag must be set before outbound1 runs, since streamSection checks it for each section.
    // It is never set back, so later calls find the moved sections null and skip them. A kind that
    // builds its stream settings without streamSection, such as TUIC, is unaffected.
    releasing_ = true;
    Json outbound = outbound1();
    stripNulls(outbound);
    return outbound;
}

Json V2RayURL::cleanConfiguration() const {
    Json configuration = fullConfiguration();
    stripNulls(configuration);
    return configuration;
}

std::string V2RayURL::getFullConfiguration() const {
    return PrettyJson::text(cleanConfiguration());
}

void V2RayURL::removeNullsInPlace(Json& value) {
    stripNulls(value);
}

Json V2RayURL::removeNulls(const Json& value) {
    // Works on a copy, so the caller's value keeps its nulls; removeNullsInPlace avoids that copy.
    Json cleaned = value;
    stripNulls(cleaned);
    return cleaned;
}

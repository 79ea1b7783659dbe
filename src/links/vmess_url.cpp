#include "links/vmess_url.h"

#include <stdexcept>

#include "common/errors.h"
#include "common/json_object.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "common/utf8.h"
#include "links/link_utils.h"

namespace {

constexpr std::string_view kPrefix = "vmess://";

std::string textForm(const Json& value) {
    // Gives any JSON value as plain text: 443 becomes "443", and ["h2","http/1.1"] becomes
    // "h2,http/1.1", the comma form the shared builders split again. The replace handler keeps
    // dump from throwing on invalid UTF-8.
    switch (value.type()) {
        case Json::value_t::string: return value.get_ref<const std::string&>();
        case Json::value_t::array: {
            std::string joined;
            bool first = true;
            for (const auto& element : value) {
                if (!first) joined.push_back(',');
                joined += textForm(element);
                first = false;
            }
            return joined;
        }
        default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

VmessURL::VmessURL(std::string text) : V2RayURL(std::move(text)) {
    if (!url.starts_with(kPrefix)) throw std::invalid_argument("url is invalid");

    // URL-safe or standard Base64 with optional padding: safeBase64Decode
    // maps and pads the body itself.
    const std::string_view body = Text::trimAscii(std::string_view(url).substr(kPrefix.size()));
    std::optional<Json> decoded;
    try {
        decoded = JsonReader::parse(Utils::safeBase64Decode(body));
    } catch (const FormatError&) {
    }
    // A FormatError leaves `decoded` empty, so it ends in the same exception as JSON that is not
    // an object. The object check must precede any field call, whose get_ref requires an object.
    if (!decoded || !decoded->is_object()) throw std::invalid_argument("url is invalid");
    rawConfig = std::move(*decoded);

    if (field("add").empty() || field("id").empty())
        throw std::invalid_argument("url is invalid: vmess missing address or id");

    const std::string path = field("path");
    // The path is passed twice, the second time as service name, which is what the gRPC branch
    // reads.
    const std::string fallback =
        populateTransportSettings(field("type"), field("host"), std::nullopt, std::nullopt, path,
                                  std::nullopt, std::nullopt, path, field("net", "tcp"));

    const std::string tls = field("tls");
    // Any "tls" value other than "tls" or "reality" is passed on as empty and gives security
    // "none".
    populateTlsSettings(allowInsecure(), field("alpn"), field("fp", "chrome"), field("pcs"),
                        field("pbk"), field("sid"), field("sni", fallback), field("spx"),
                        (tls == "tls" || tls == "reality") ? tls : std::string());
}

std::string VmessURL::stringValue(const Json& value, const std::string& fallback) {
    // Null and empty text both count as missing, so "net": "" still gives "tcp" and an empty "sni"
    // takes the transport's host.
    if (value.is_null()) return fallback;
    std::string text = textForm(value);
    return text.empty() ? fallback : text;
}

std::string VmessURL::field(std::string_view key, const std::string& fallback) const {
    // The object's own members, compared by length first: most keys differ
    // in length, and a lookup by C string measures the key at every member.
    // The decoded object holds each key once.
    for (const auto& [name, value] : rawConfig.get_ref<const Json::object_t&>())
        if (name == key) return stringValue(value, fallback);
    return fallback;
}

std::int64_t VmessURL::integerField(std::string_view key, std::int64_t fallback) const {
    // Going through text lets 443 and "443" give the same number; a missing or unparsable value
    // gives the fallback.
    return Text::parseDecimal(field(key)).value_or(fallback);
}

std::string VmessURL::remark() const {
    return field("ps");
}
std::string VmessURL::address() const {
    return field("add");
}
std::int64_t VmessURL::port() const {
    return integerField("port", 443);
}

Json VmessURL::outbound1() const {
    Json user = JsonObject()
                    .set("id", field("id"))
                    .set("alterId", integerField("aid", 0))
                    .set("security", field("scy", "auto"))
                    .set("level", integerField("level", 8));
    Json server = JsonObject()
                      .set("address", field("add"))
                      .set("port", port())
                      .set("users", Json::array({std::move(user)}));
    // The two null members are dropped when the configuration is cleaned.
    return JsonObject()
        .set("tag", "proxy")
        .set("protocol", "vmess")
        .set("settings", JsonObject().set("vnext", Json::array({std::move(server)})))
        .set("streamSettings", outboundStreamSettings(field("net", "tcp"), ""))
        .set("proxySettings", nullptr)
        .set("sendThrough", nullptr);
}

#include "links/link_utils.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/base64.h"
#include "common/errors.h"
#include "common/json_object.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "common/utf8.h"
#include "links/pretty_json.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"

namespace Utils {

bool isJSON(std::string_view text) {
    return JsonReader::parse(text).has_value();
}

std::string safeBase64Decode(std::string_view text) {
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    const auto bytes = Base64::decodeAllowingStrayBits(Base64::pad(standard));
    if (!bytes) throw FormatError("Invalid Base64 text");
    if (!Utf8::isValid(*bytes)) throw FormatError("Base64 text does not decode to UTF-8");
    return *bytes;
}

std::string safeDecodeBase64(std::string_view text) {
    auto bytes = Base64::decodeAllowingStrayBits(text);
    if (!bytes || !Utf8::isValid(*bytes)) return std::string(text);
    return std::move(*bytes);
}

namespace {

// False when the text cannot be one JSON value: its first token (after an
// optional byte order mark and white space, as the reader skips them) starts
// no value. A share link is rejected here without the reader's failure,
// which builds an error message and costs about as much as converting the
// link.
bool mayBeJson(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t start = text.find_first_not_of(" \t\n\r");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    switch (text.front()) {
        case '{':
        case '[':
        case '"':
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return true;
        case 't': return text.starts_with("true");
        case 'f': return text.starts_with("false");
        case 'n': return text.starts_with("null");
        default: return false;
    }
}

// The text as one JSON value, nullopt when it is not one.
std::optional<Json> readJson(std::string_view text) {
    if (!mayBeJson(text)) return std::nullopt;
    return JsonReader::parse(text);
}

// A JSON server text with the DNS section replaced; nothing else changes.
Json withDns(Json document, Json dnsBlock) {
    if (!document.is_object()) throw FormatError("JSON cấu hình Xray không hợp lệ");
    document["dns"] = std::move(dnsBlock);
    return document;
}

// What the conversion sets on a parsed link before taking its configuration
// (the local inbounds already listen on 127.0.0.1 and LocalPorts::kSocks).
void prepare(V2RayURL& link, Json dnsBlock) {
    link.log = JsonObject()
                   .set("access", "")
                   .set("error", "")
                   .set("loglevel", "none")
                   .set("dnsLog", false);
    link.dns = std::move(dnsBlock);
    link.routing = JsonObject().set("domainStrategy", "UseIp");
}

// A link's configuration as text, around its two parts that differ from link
// to link: the proxy outbound and the DNS section. Everything else comes from
// the base parser's sections and prepare(), the same for every link, so it is
// written once, from a converted link whose two parts are replaced by marks.
struct ConfigurationFrame {
    std::string beforeOutbound;
    std::string beforeDns;
    std::string afterDns;
    unsigned outboundIndent = 0;
    unsigned dnsIndent = 0;
};

const ConfigurationFrame& configurationFrame() {
    static const ConfigurationFrame frame = [] {
        static constexpr std::string_view kOutboundMark = "orvel-frame-outbound";
        static constexpr std::string_view kDnsMark = "orvel-frame-dns";
        const auto link = V2rayLinks::parseFromURL("socks://127.0.0.1:1080");
        prepare(*link, Json(kDnsMark));
        Json configuration = link->releaseConfiguration();
        configuration.at("outbounds").at(0) = kOutboundMark;
        const std::string text = PrettyJson::text(configuration);

        const auto markAt = [&text](std::string_view mark, std::size_t from) {
            std::string quoted(1, '"');
            quoted.append(mark).push_back('"');
            const std::size_t at = text.find(quoted, from);
            if (at == std::string::npos || text.find(quoted, at + 1) != std::string::npos)
                throw std::logic_error("configuration frame: mark not found once");
            return std::pair{at, at + quoted.size()};
        };
        // The indentation of the line the mark is on.
        const auto indentAt = [&text](std::size_t at) {
            const std::size_t lineStart = text.rfind('\n', at) + 1;
            return static_cast<unsigned>(text.find_first_not_of(' ', lineStart) - lineStart);
        };
        const auto [outboundStart, outboundEnd] = markAt(kOutboundMark, 0);
        const auto [dnsStart, dnsEnd] = markAt(kDnsMark, outboundEnd);
        ConfigurationFrame parts;
        parts.beforeOutbound = text.substr(0, outboundStart);
        parts.beforeDns = text.substr(outboundEnd, dnsStart - outboundEnd);
        parts.afterDns = text.substr(dnsEnd);
        parts.outboundIndent = indentAt(outboundStart);
        parts.dnsIndent = indentAt(dnsStart);
        return parts;
    }();
    return frame;
}

}  // namespace

Json parseConfigV2RayObject(std::string_view text, Json dnsBlock) {
    if (auto document = readJson(text)) return withDns(std::move(*document), std::move(dnsBlock));

    const auto link = V2rayLinks::parseFromURL(text);
    prepare(*link, std::move(dnsBlock));
    return link->releaseConfiguration();
}

std::string parseConfigV2RaySync(std::string_view text, Json dnsBlock) {
    if (auto document = readJson(text))
        return PrettyJson::text(withDns(std::move(*document), std::move(dnsBlock)));

    const auto link = V2rayLinks::parseFromURL(text);
    V2RayURL::removeNullsInPlace(dnsBlock);
    if (dnsBlock.is_null()) {
        // Without a DNS section the frame does not fit: the whole document.
        prepare(*link, std::move(dnsBlock));
        return PrettyJson::text(link->releaseConfiguration());
    }
    const ConfigurationFrame& frame = configurationFrame();
    std::string out;
    out.reserve(frame.beforeOutbound.size() + frame.beforeDns.size() + frame.afterDns.size() +
                2048);
    out += frame.beforeOutbound;
    PrettyJson::append(link->releaseProxyOutbound(), out, frame.outboundIndent);
    out += frame.beforeDns;
    PrettyJson::append(dnsBlock, out, frame.dnsIndent);
    out += frame.afterDns;
    return out;
}

ServerConversion parseServerV2Ray(std::string_view text, const Json& dnsBlock) {
    if (auto document = readJson(text)) return {withDns(std::move(*document), dnsBlock), true};
    return {V2rayLinks::parseFromURL(text)->releaseProxyOutbound(), false};
}

}  // namespace Utils

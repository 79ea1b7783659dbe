#include "links/link_utils.h"

#include <algorithm>

#include "links/errors.h"
#include "links/json_object.h"
#include "links/json_reader.h"
#include "links/text_codec.h"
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
    const auto bytes = LinkText::base64Decode(LinkText::padBase64(standard));
    if (!bytes) throw FormatError("Invalid Base64 text");
    if (!LinkText::isValidUtf8(*bytes)) throw FormatError("Base64 text does not decode to UTF-8");
    return *bytes;
}

std::string safeDecodeBase64(std::string_view text) {
    auto bytes = LinkText::base64Decode(text);
    if (!bytes || !LinkText::isValidUtf8(*bytes)) return std::string(text);
    return std::move(*bytes);
}

std::string parseConfigV2RaySync(std::string_view text, Json dnsBlock) {
    if (auto document = JsonReader::parse(text)) {
        if (!document->is_object()) throw FormatError("JSON cấu hình Xray không hợp lệ");
        (*document)["dns"] = std::move(dnsBlock);
        return JsonText::pretty(*document, 2);
    }

    const auto link = V2rayLinks::parseFromURL(text);
    link->socksInbound["port"] = 10809;
    link->socksInbound["listen"] = "127.0.0.1";
    link->log = JsonObject()
                    .set("access", "")
                    .set("error", "")
                    .set("loglevel", "none")
                    .set("dnsLog", false);
    link->dns = std::move(dnsBlock);
    link->routing = JsonObject().set("domainStrategy", "UseIp");
    return link->getFullConfiguration();
}

}  // namespace Utils

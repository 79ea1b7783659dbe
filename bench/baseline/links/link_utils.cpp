#include "baseline/links/link_utils.h"
#include "common/local_ports.h"

#include <algorithm>

#include "baseline/common/json_object.h"
#include "baseline/links/v2ray_links.h"
#include "baseline/links/v2ray_url.h"
#include "common/base64.h"
#include "common/errors.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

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

Json parseConfigV2RayObject(std::string_view text, Json dnsBlock) {
    if (auto document = JsonReader::parse(text)) {
        if (!document->is_object()) throw FormatError("JSON cấu hình Xray không hợp lệ");
        (*document)["dns"] = std::move(dnsBlock);
        return std::move(*document);
    }

    const auto link = V2rayLinks::parseFromURL(text);
    link->socksInbound["port"] = LocalPorts::kSocks;
    link->socksInbound["listen"] = "127.0.0.1";
    link->log = JsonObject()
                    .set("access", "")
                    .set("error", "")
                    .set("loglevel", "none")
                    .set("dnsLog", false);
    link->dns = std::move(dnsBlock);
    link->routing = JsonObject().set("domainStrategy", "UseIp");
    return link->cleanConfiguration();
}

std::string parseConfigV2RaySync(std::string_view text, Json dnsBlock) {
    return JsonText::pretty(parseConfigV2RayObject(text, std::move(dnsBlock)), 2);
}

}  // namespace Utils

}  // namespace baseline

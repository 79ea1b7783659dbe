#include "baseline/links/vless_url.h"

#include <stdexcept>

#include "baseline/common/json_object.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

VlessURL::VlessURL(std::string text) : UriLinkURL(std::move(text), "vless://") {
    if (uri.host.empty() || uri.userInfo.empty())
        throw std::invalid_argument("url is invalid: vless missing host or id");
    query_ = decodeQuery();
    populateFromQuery(query_, "");
}

Json VlessURL::outbound1() const {
    const auto q = [this](std::string_view key, const char* fallback) {
        return valueOf(query_, key).value_or(fallback);
    };
    Json user = JsonObject()
                    .set("id", uri.userInfo)
                    .set("level", Text::parseDecimal(q("level", "")).value_or(8))
                    .set("security", q("security", "auto"))
                    .set("encryption", q("encryption", "none"))
                    .set("flow", q("flow", ""));
    Json server = JsonObject()
                      .set("address", uri.host)
                      .set("port", port())
                      .set("users", Json::array({std::move(user)}));
    return JsonObject()
        .set("tag", "proxy")
        .set("protocol", "vless")
        .set("settings", JsonObject().set("vnext", Json::array({std::move(server)})))
        .set("streamSettings", outboundStreamSettings(q("type", "tcp"), ""))
        .set("proxySettings", nullptr)
        .set("sendThrough", nullptr);
}

}  // namespace baseline

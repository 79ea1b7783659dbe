#include "baseline/links/trojan_url.h"

#include <stdexcept>

#include "baseline/common/json_object.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"

namespace baseline {

TrojanURL::TrojanURL(std::string text) : UriLinkURL(std::move(text), "trojan://") {
    if (uri.host.empty() || uri.userInfo.empty())
        throw std::invalid_argument("url is invalid: trojan missing host or password");
    query_ = decodeQuery();
    populateFromQuery(query_, "tls");
    flow = valueOf(query_, "flow").value_or("");
}

Json TrojanURL::outbound1() const {
    // The password goes out as written in the link, escapes included.
    JsonObject server;
    server.set("address", uri.host)
        .set("port", port())
        .set("password", uri.userInfo)
        .set("level", Text::parseDecimal(valueOf(query_, "level").value_or("")).value_or(8));
    if (!flow.empty()) server.set("flow", flow);
    return JsonObject()
        .set("tag", "proxy")
        .set("protocol", "trojan")
        .set("settings", JsonObject().set("servers", Json::array({Json(std::move(server))})))
        .set("streamSettings", outboundStreamSettings("tcp", "tls"))
        .set("proxySettings", nullptr)
        .set("sendThrough", nullptr);
}

}  // namespace baseline

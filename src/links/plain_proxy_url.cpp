#include "links/plain_proxy_url.h"

#include <stdexcept>

#include "common/json_object.h"
#include "links/link_utils.h"

PlainProxyURL::PlainProxyURL(std::string text, std::string_view prefix, std::string protocol,
                             const char* credentialsMessage)
    : UriLinkURL(std::move(text), prefix), protocol_(std::move(protocol)) {
    if (uri.host.empty()) throw std::invalid_argument("url is invalid: missing host");
    if (uri.userInfo.empty()) return;

    std::string credentials = percentDecode(uri.userInfo, false);
    if (credentials.find(':') == std::string::npos)
        credentials = Utils::safeBase64Decode(credentials);
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos || colon == 0) throw std::invalid_argument(credentialsMessage);
    username = credentials.substr(0, colon);
    password = credentials.substr(colon + 1);
}

Json PlainProxyURL::outbound1() const {
    JsonObject server;
    server.set("address", uri.host).set("level", 8).set("port", port());
    if (!username.empty() && !password.empty()) {
        server.set("users",
                   Json::array({Json(
                       JsonObject().set("level", 8).set("user", username).set("pass", password))}));
    }
    return JsonObject()
        .set("protocol", protocol_)
        .set("settings", JsonObject().set("servers", Json::array({Json(std::move(server))})))
        .set("streamSettings", streamSection(streamSetting))
        .set("tag", "proxy");
}

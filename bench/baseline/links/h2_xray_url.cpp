#include "baseline/links/h2_xray_url.h"

#include "baseline/common/json_object.h"

namespace baseline {

H2XrayURL::H2XrayURL(std::string text)
    : HysteriaXrayURL(std::move(text), "hysteria2://", "url is invalid: hysteria2 missing host",
                      2) {}

void H2XrayURL::addObfuscation(Json& hysteriaSettings) const {
    const std::string type = queryValue("obfs").value_or("");
    if (type.empty()) return;
    JsonObject obfs;
    obfs.set("type", type);
    if (const std::string password = queryValue("obfs-password").value_or(""); !password.empty())
        obfs.set("password", password);
    hysteriaSettings["obfs"] = std::move(obfs);
}

}  // namespace baseline

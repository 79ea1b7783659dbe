#include "baseline/links/h1_xray_url.h"

namespace baseline {

H1XrayURL::H1XrayURL(std::string text)
    : HysteriaXrayURL(std::move(text), "hysteria://", "url is invalid: hysteria missing host", 1) {}

void H1XrayURL::addObfuscation(Json& hysteriaSettings) const {
    const std::string obfs = queryValue("obfs").value_or("");
    if (!obfs.empty()) hysteriaSettings["obfs"] = obfs;
    // Older links name the password "obfsParam"; "obfs-password" wins when present.
    const std::string password =
        queryValue("obfs-password").value_or(queryValue("obfsParam").value_or(""));
    if (!password.empty()) hysteriaSettings["obfsParam"] = password;
}

}  // namespace baseline

// vmess:// links: Base64 of a JSON object whose fields name the server, the
// user and the transport.
#pragma once

#include <string>
#include <string_view>

#include "links/v2ray_url.h"

class VmessURL : public V2RayURL {
public:
    explicit VmessURL(std::string text);

    Json rawConfig;  // the decoded JSON object of the link

    Json outbound1() const override;
    std::string remark() const override;
    std::string address() const override;
    std::int64_t port() const override;

    // A field's text: null or absent gives `fallback`, a list its elements
    // joined with ",", anything else its text form; an empty result gives
    // `fallback` too.
    static std::string stringValue(const Json& value, const std::string& fallback = "");

private:
    std::string field(std::string_view key, const std::string& fallback = "") const;
    std::int64_t integerField(std::string_view key, std::int64_t fallback) const;
};

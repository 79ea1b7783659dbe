// ss:// links: cipher and password as plain "method:password" or in Base64
// (SIP002), optional transport and security in the query.
#pragma once

#include <string>
#include <string_view>

#include "baseline/links/uri_link_url.h"

namespace baseline {

class ShadowSocksURL : public UriLinkURL {
public:
    explicit ShadowSocksURL(std::string text);

    std::string method = "none";
    std::string password;

    Json outbound1() const override;

    static bool isValidMethod(std::string_view name);
};

}  // namespace baseline

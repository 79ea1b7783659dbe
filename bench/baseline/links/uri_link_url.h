// Base of the link kinds written as URIs (everything but VMess): the remark
// is the fragment, the address and port come from the authority.
#pragma once

#include <string>
#include <string_view>

#include "baseline/links/v2ray_url.h"
#include "common/uri.h"

namespace baseline {

class UriLinkURL : public V2RayURL {
public:
    Uri uri;

    std::string remark() const override;
    std::string address() const override;
    std::int64_t port() const override;

protected:
    // Checks the prefix case-sensitively and parses the URI; throws
    // std::invalid_argument("url is invalid") when either fails.
    UriLinkURL(std::string text, std::string_view prefix);

    // The decoded query values, the first one winning for repeated keys.
    // Throws FormatError on a malformed escape.
    QueryMap decodeQuery() const;
};

}  // namespace baseline

// Shared reading of socks:// and http:// links: optional "user:password"
// (plain or Base64) before the host, no query, plain TCP.
#pragma once

#include <string>
#include <string_view>

#include "baseline/links/uri_link_url.h"

namespace baseline {

class PlainProxyURL : public UriLinkURL {
public:
    std::string username;
    std::string password;

    Json outbound1() const override;

protected:
    PlainProxyURL(std::string text, std::string_view prefix, std::string protocol,
                  const char* credentialsMessage);

private:
    std::string protocol_;
};

}  // namespace baseline

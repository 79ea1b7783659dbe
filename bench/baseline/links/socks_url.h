// socks:// links.
#pragma once

#include <string>

#include "baseline/links/plain_proxy_url.h"

namespace baseline {

class SocksURL : public PlainProxyURL {
public:
    explicit SocksURL(std::string text);
};

}  // namespace baseline

// socks:// links.
#pragma once

#include <string>

#include "links/plain_proxy_url.h"

class SocksURL : public PlainProxyURL {
public:
    explicit SocksURL(std::string text);
};

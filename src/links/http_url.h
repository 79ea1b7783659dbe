// http:// links to a plain HTTP proxy.
#pragma once

#include <string>

#include "links/plain_proxy_url.h"

class HttpURL : public PlainProxyURL {
public:
    explicit HttpURL(std::string text);
};

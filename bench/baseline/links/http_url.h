// http:// links to a plain HTTP proxy.
#pragma once

#include <string>

#include "baseline/links/plain_proxy_url.h"

namespace baseline {

class HttpURL : public PlainProxyURL {
public:
    explicit HttpURL(std::string text);
};

}  // namespace baseline

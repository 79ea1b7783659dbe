#include "baseline/links/socks_url.h"

namespace baseline {

SocksURL::SocksURL(std::string text)
    : PlainProxyURL(std::move(text), "socks://", "socks", "url is invalid: socks credentials") {}

}  // namespace baseline

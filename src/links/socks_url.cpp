#include "links/socks_url.h"

SocksURL::SocksURL(std::string text)
    : PlainProxyURL(std::move(text), "socks://", "socks", "url is invalid: socks credentials") {}

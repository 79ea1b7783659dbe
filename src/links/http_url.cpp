#include "links/http_url.h"

HttpURL::HttpURL(std::string text)
    : PlainProxyURL(std::move(text), "http://", "http", "url is invalid: http credentials") {}

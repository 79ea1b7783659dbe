#include "baseline/links/http_url.h"

namespace baseline {

HttpURL::HttpURL(std::string text)
    : PlainProxyURL(std::move(text), "http://", "http", "url is invalid: http credentials") {}

}  // namespace baseline

// Picks the share-link parser by the link's scheme.
#pragma once

#include <memory>
#include <string_view>

#include "baseline/links/v2ray_url.h"

namespace baseline {

namespace V2rayLinks {

// Throws std::invalid_argument("url is invalid - " + scheme) for an unknown
// scheme, "url is invalid - (no scheme, N characters)" for a text without
// one (never the text itself: it may be a secret), and whatever the chosen
// parser throws.
std::unique_ptr<V2RayURL> parseFromURL(std::string_view text);

}  // namespace V2rayLinks

}  // namespace baseline

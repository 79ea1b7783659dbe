// Text helpers around share links and the one-server conversion entry point.
// `Utils` is reopened by other folders for their own helpers.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace Utils {

// True when the text is one JSON value of any kind.
bool isJSON(std::string_view text);

// URL-safe or standard Base64, "=" padding optional, then strict UTF-8.
// Throws FormatError on malformed input; the text is not trimmed.
std::string safeBase64Decode(std::string_view text);

// Standard padded Base64 of the unchanged text, then strict UTF-8; returns
// the input unchanged when either step fails (whole subscription payloads
// may or may not be encoded).
std::string safeDecodeBase64(std::string_view text);

// One server text (a share link or a complete Xray JSON configuration) to a
// complete configuration (a JSON object) whose "dns" section is `dnsBlock`.
// Throws std::invalid_argument for a bad link and FormatError for malformed
// Base64, UTF-8 or JSON.
Json parseConfigV2RayObject(std::string_view text, Json dnsBlock);
// The same configuration as two-space indented text.
std::string parseConfigV2RaySync(std::string_view text, Json dnsBlock);

// One server of a group, converted only as far as the group needs it: a JSON
// text gives its whole document (as parseConfigV2RayObject), a share link only
// its proxy outbound without nulls (the first outbound of its configuration;
// the rest is the same for every link). Throws as parseConfigV2RayObject.
struct ServerConversion {
    Json value;
    bool isDocument = false;
};
ServerConversion parseServerV2Ray(std::string_view text, const Json& dnsBlock);

}  // namespace Utils

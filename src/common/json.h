// Ordered JSON for configuration documents: Xray reads keys in the order we
// write them, and users diff these files, so insertion order is kept.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

namespace JsonText {
// Two spaces per level, invalid UTF-8 replaced instead of throwing.
inline std::string pretty(const Json& value, int indent = 2) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
}  // namespace JsonText

// Reads JSON from untrusted texts (VMess bodies, server texts taken from a
// subscription) into an ordered document without the failure modes of a
// plain parse: nesting is bounded, and objects with very many keys are built
// in linear time instead of the quadratic key search of an ordered map.
#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"

namespace JsonReader {

inline constexpr std::size_t kMaxDepth = 512;

// nullopt when the text is not one complete JSON value (or nests deeper than
// kMaxDepth). Duplicate keys keep their first position and their last value.
std::optional<Json> parse(std::string_view text);

// parse(), with a discarded value (is_discarded()) for a text that is not
// one bounded JSON value: the drop-in for Json::parse(text, nullptr, false).
Json parseOrDiscarded(std::string_view text);

}  // namespace JsonReader

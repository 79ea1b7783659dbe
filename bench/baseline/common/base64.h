// Standard Base64 (RFC 4648 §4, "=" padding) over raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace baseline {
namespace Base64 {
std::string encode(std::string_view bytes);
// Strict: length a multiple of four, only alphabet characters, "=" only as
// one or two trailing pad characters, unused bits zero. nullopt otherwise.
std::optional<std::string> decode(std::string_view text);
// As decode, but the unused bits of the last character may be anything (the
// share links' encoders do not all clear them).
std::optional<std::string> decodeAllowingStrayBits(std::string_view text);
// Appends "=" until the length is a multiple of four.
std::string pad(std::string_view text);
}  // namespace Base64
}  // namespace baseline

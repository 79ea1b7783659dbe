// Small text primitives the link parsers share: strict Base64 and UTF-8,
// trimming, splitting and the lenient decimal reading share links need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LinkText {

// Without the ASCII whitespace (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trim(std::string_view text);

// Every part, empty ones included: "a,,b" gives "a", "", "b"; "" gives "".
std::vector<std::string> split(std::string_view text, char separator);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// An optional sign and decimal digits, surrounding whitespace ignored; the
// value must fit in 64 bits. Anything else is not an integer.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Appends "=" until the length is a multiple of four.
std::string padBase64(std::string_view text);

// Standard alphabet, length a multiple of four, "=" only as the last one or
// two characters. Anything else is rejected rather than skipped.
std::optional<std::string> base64Decode(std::string_view text);

// Rejects truncated sequences, stray continuation bytes, overlong forms,
// UTF-16 surrogates and code points above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace LinkText

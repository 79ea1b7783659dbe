// Small text helpers for user-facing names and messages (UTF-8 aware).
#pragma once

#include <string>
#include <string_view>

namespace TextUtil {
// Removes leading and trailing Unicode white space (as String.trim does).
std::string trim(std::string_view text);
// Number of Unicode code points in UTF-8 text (invalid bytes count as one).
size_t codePointCount(std::string_view text);
// The first `count` code points of UTF-8 text.
std::string firstCodePoints(std::string_view text, size_t count);
std::string toLowerAscii(std::string_view text);
}  // namespace TextUtil

// Small text helpers: trimming (ASCII or Unicode white space), splitting,
// ASCII case, decimal numbers and code-point counting over UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Text {

// Without the ASCII whitespace (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trimAscii(std::string_view text);
// Without leading and trailing Unicode white space (as String.trim does).
std::string trimUnicode(std::string_view text);

// Every part, empty ones included: "a,,b" gives "a", "", "b"; "" gives "".
std::vector<std::string> split(std::string_view text, char separator);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// An optional sign and decimal digits, surrounding whitespace ignored; the
// value must fit in 64 bits. Anything else is not an integer.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Number of Unicode code points in UTF-8 text (invalid bytes count as one).
size_t codePointCount(std::string_view text);
// The first `count` code points of UTF-8 text.
std::string firstCodePoints(std::string_view text, size_t count);

}  // namespace Text

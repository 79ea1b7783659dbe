// UTF-8 checks: well-formedness (no truncated or overlong sequences, stray
// continuation bytes, surrogates or code points above U+10FFFF) and repair.
#pragma once

#include <string>
#include <string_view>

namespace baseline {
namespace Utf8 {
bool isValid(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD, one replacement per maximal
// subpart (the Unicode / WHATWG rule), and keeps well-formed text as it is.
std::string replaceInvalid(std::string_view bytes);
}  // namespace Utf8
}  // namespace baseline

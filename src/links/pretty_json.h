// Writes JSON as two-space indented text, byte for byte what
// JsonText::pretty writes, without its per-character work: plain ASCII
// strings and integers are copied directly, and only what needs escaping or
// number formatting goes through nlohmann's own writer.
#pragma once

#include <string>

#include "common/json.h"

namespace PrettyJson {

// Appends `value` to `out`; `indent` is the indentation of the line the value
// starts on, so a value can be written in the middle of a larger document.
void append(const Json& value, std::string& out, unsigned indent = 0);

// JsonText::pretty(value) (two spaces, invalid UTF-8 replaced).
std::string text(const Json& value);

}  // namespace PrettyJson

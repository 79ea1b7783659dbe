// A small RFC 3986 reader for share links and endpoints. It keeps the
// components as written (only the scheme and host are normalised) so that
// parsers can decide themselves what to percent-decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Percent-decodes `text`; with `plusAsSpace` a "+" reads as a space (query
// values). Throws FormatError on a malformed escape or when the decoded bytes
// are not valid UTF-8.
std::string percentDecode(std::string_view text, bool plusAsSpace);

struct Uri {
    std::string scheme;    // lower-cased
    std::string userInfo;  // as written, still percent-encoded
    std::string host;      // IPv6 without brackets; lower-cased
    std::optional<int> port;
    std::string path;
    std::string query;     // raw, without the "?"
    std::string fragment;  // raw, without the "#"
    bool hasQuery = false;
    bool hasFragment = false;

    // nullopt when the text is not a URI: no scheme, a port that is not a
    // number up to 65535, an unclosed or malformed IPv6 literal, characters
    // a host cannot hold.
    static std::optional<Uri> parse(std::string_view text);

    // Decoded "key=value" pairs in link order, "+" read as a space; items
    // that are empty are skipped. Throws FormatError like percentDecode.
    std::vector<std::pair<std::string, std::string>> queryItems() const;

    // The first value of `key`; throws like queryItems.
    std::optional<std::string> queryValue(std::string_view key) const;
};

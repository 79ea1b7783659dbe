// Helpers shared by the link tests: building VMess links from readable JSON
// and naming parameterised cases (the shared caseName).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "case_name.h"
#include "common/json.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"

namespace linktest {

// Base64 writer for building test inputs; the decoder itself is checked
// against the RFC 4648 vectors.
inline std::string base64(std::string_view bytes, bool urlSafeUnpadded = false) {
    static constexpr char kStd[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char kUrl[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* alphabet = urlSafeUnpadded ? kUrl : kStd;
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        if (!urlSafeUnpadded) out.append(3 - rest, '=');
    }
    return out;
}

inline std::string vmessLink(std::string_view jsonBody) {
    return "vmess://" + base64(jsonBody);
}

// The proxy outbound of a link as it is emitted (nulls removed).
inline Json emittedOutbound(std::string_view link) {
    return V2RayURL::removeNulls(V2rayLinks::parseFromURL(link)->outbound1());
}

using testsupport::caseName;

}  // namespace linktest

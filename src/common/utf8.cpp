#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when the bytes at
// `i` are ill-formed; `consumed` is then the length of the maximal subpart
// (at least one byte) that one U+FFFD stands for.
size_t scan(std::string_view s, size_t i, size_t& consumed) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        consumed = 1;
        return 1;
    }
    int need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2;
        lower = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        need = 2;
        upper = 0x9F;  // no surrogates
    } else if (b == 0xF0) {
        need = 3;
        lower = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3;
        upper = 0x8F;  // nothing above U+10FFFF
    } else {
        consumed = 1;
        return 0;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            consumed = j - i;
            return 0;
        }
        const unsigned char c = static_cast<unsigned char>(s[j]);
        if (c < lower || c > upper) {
            consumed = j - i;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    consumed = j - i;
    return consumed;
}

}  // namespace

namespace Utf8 {

bool isValid(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII (most of any text here) eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        size_t consumed = 0;
        if (scan(bytes, i, consumed) == 0) return false;
        i += consumed;
    }
    return true;
}

std::string replaceInvalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t consumed = 0;
        if (scan(bytes, i, consumed) == 0) {
            out += kReplacement;
        } else {
            out.append(bytes.substr(i, consumed));
        }
        i += consumed;
    }
    return out;
}

}  // namespace Utf8

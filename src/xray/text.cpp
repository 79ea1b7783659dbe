#include "xray/text.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence starting at s[i]; 1 for a stray byte.
size_t sequenceLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

uint32_t decodeAt(std::string_view s, size_t i, size_t n) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (n) {
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default: return b(0);
    }
}

bool isSpace(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

namespace TextUtil {

std::string trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t n = sequenceLength(text, begin);
        if (!isSpace(decodeAt(text, begin, n))) break;
        begin += n;
    }
    // Walk forward remembering where the last non-space sequence ended.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const size_t n = sequenceLength(text, i);
        if (!isSpace(decodeAt(text, i, n))) end = i + n;
        i += n;
    }
    return std::string(text.substr(begin, end - begin));
}

size_t codePointCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += sequenceLength(text, i)) ++count;
    return count;
}

std::string firstCodePoints(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t k = 0; k < count && i < text.size(); ++k) i += sequenceLength(text, i);
    return std::string(text.substr(0, i));
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace TextUtil

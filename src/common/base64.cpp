#include "common/base64.h"

#include <array>
#include <cstdint>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeReverse() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kReverse = makeReverse();

// Both decoders: every quantum but the last has four alphabet characters and
// is decoded in place; the last may end in one or two "=". With
// `strayBits`, the unused bits of a padded last quantum may be anything.
std::optional<std::string> decodeText(std::string_view text, bool strayBits) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t quanta = text.size() / 4;
    std::string out(quanta * 3, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (size_t q = 0; q + 1 < quanta; ++q, in += 4, o += 3) {
        const int32_t a = kReverse[in[0]], b = kReverse[in[1]], c = kReverse[in[2]],
                      d = kReverse[in[3]];
        if ((a | b | c | d) < 0) return std::nullopt;  // "=" and strangers alike
        const uint32_t n =
            (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        o[0] = static_cast<unsigned char>(n >> 16);
        o[1] = static_cast<unsigned char>(n >> 8);
        o[2] = static_cast<unsigned char>(n);
    }
    // The last quantum: padding only in its last two places.
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
        if (in[k] == '=') {
            if (k < 2) return std::nullopt;
            v[k] = 0;
            ++pad;
            continue;
        }
        if (pad) return std::nullopt;  // data after "="
        v[k] = kReverse[in[k]];
        if (v[k] < 0) return std::nullopt;
    }
    if (!strayBits && ((pad == 1 && (v[2] & 3)) || (pad == 2 && (v[1] & 15)))) return std::nullopt;
    const uint32_t n =
        (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    o[0] = static_cast<unsigned char>(n >> 16);
    o[1] = static_cast<unsigned char>(n >> 8);
    o[2] = static_cast<unsigned char>(n);
    out.resize(out.size() - static_cast<size_t>(pad));
    return out;
}
}  // namespace

namespace Base64 {

std::string encode(std::string_view bytes) {
    // Written in place: the server list's stored form is megabytes long.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
        o += 4;
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t n = uint32_t(in[i]) << 16;
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    return decodeText(text, false);
}

std::string pad(std::string_view text) {
    std::string out(text);
    if (const size_t rest = out.size() % 4; rest != 0) out.append(4 - rest, '=');
    return out;
}

std::optional<std::string> decodeAllowingStrayBits(std::string_view text) {
    return decodeText(text, true);
}

}  // namespace Base64

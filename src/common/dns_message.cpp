#include "common/dns_message.h"

#include <stdexcept>

namespace DnsMessage {
namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr std::size_t kHeader = 12;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string canonical(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) out += lower(c);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

struct Reader {
    const std::string& data;
    std::size_t pos = 0;

    bool has(std::size_t n) const { return pos <= data.size() && data.size() - pos >= n; }
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(data[at]); }
    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        const auto v = static_cast<std::uint16_t>((byte(pos) << 8) | byte(pos + 1));
        pos += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        const auto hi = u16();
        const auto lo = u16();
        if (!hi || !lo) return std::nullopt;
        return (std::uint32_t(*hi) << 16) | *lo;
    }
    // A name at the reader's position (compression pointers followed, at
    // most a message's worth of jumps); the reader moves past it.
    std::optional<std::string> name() {
        std::string out;
        std::size_t at = pos;
        std::optional<std::size_t> after;
        int jumps = 0;
        while (true) {
            if (at >= data.size()) return std::nullopt;
            const std::uint8_t len = byte(at);
            if ((len & 0xC0) == 0xC0) {
                if (at + 1 >= data.size() || ++jumps > 64) return std::nullopt;
                const std::size_t target = (std::size_t(len & 0x3F) << 8) | byte(at + 1);
                if (!after) after = at + 2;
                // Only backwards: a pointer forward could loop without end.
                if (target >= at) return std::nullopt;
                at = target;
                continue;
            }
            if ((len & 0xC0) != 0) return std::nullopt;
            if (len == 0) {
                pos = after ? *after : at + 1;
                return out;
            }
            if (at + 1 + len > data.size()) return std::nullopt;
            if (!out.empty()) out += '.';
            for (std::size_t i = 0; i < len; ++i) out += lower(data[at + 1 + i]);
            if (out.size() > 253) return std::nullopt;
            at += 1 + len;
        }
    }
};

}  // namespace

std::string queryA(const std::string& name) {
    const std::string n = canonical(name);
    if (n.empty() || n.size() > 253) throw std::invalid_argument("not a DNS name");
    std::string q;
    // id 0, recursion desired, one question.
    q.append("\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", kHeader);
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t dot = n.find('.', start);
        if (dot == std::string::npos) dot = n.size();
        const std::size_t len = dot - start;
        if (len == 0 || len > 63) throw std::invalid_argument("not a DNS name");
        q += static_cast<char>(len);
        q.append(n, start, len);
        start = dot + 1;
    }
    q += '\0';
    q += '\0';
    q += static_cast<char>(kTypeA);
    q += '\0';
    q += static_cast<char>(kClassIn);
    return q;
}

std::optional<Answer> parseA(const std::string& message, const std::string& name) {
    Reader r{message};
    const auto id = r.u16();
    const auto flags = r.u16();
    const auto qd = r.u16();
    const auto an = r.u16();
    if (!id || !flags || !qd || !an || !r.u16() || !r.u16()) return std::nullopt;
    // A response (QR), to a standard query, with the one question asked.
    if (*id != 0 || !(*flags & 0x8000) || ((*flags >> 11) & 0xF) != 0 || *qd != 1)
        return std::nullopt;
    const auto asked = r.name();
    const auto qtype = r.u16();
    const auto qclass = r.u16();
    if (!asked || !qtype || !qclass || *asked != canonical(name) || *qtype != kTypeA ||
        *qclass != kClassIn)
        return std::nullopt;
    Answer answer;
    answer.rcode = *flags & 0xF;
    for (std::uint16_t i = 0; i < *an; ++i) {
        const auto owner = r.name();
        const auto type = r.u16();
        const auto cls = r.u16();
        const auto ttl = r.u32();
        const auto length = r.u16();
        if (!owner || !type || !cls || !ttl || !length || !r.has(*length)) return std::nullopt;
        if (*type == kTypeA && *cls == kClassIn) {
            if (*length != 4) return std::nullopt;
            const std::uint32_t v = (std::uint32_t(r.byte(r.pos)) << 24) |
                                    (std::uint32_t(r.byte(r.pos + 1)) << 16) |
                                    (std::uint32_t(r.byte(r.pos + 2)) << 8) | r.byte(r.pos + 3);
            bool seen = false;
            for (std::uint32_t a : answer.ipv4) seen = seen || a == v;
            if (!seen) answer.ipv4.push_back(v);
        }
        r.pos += *length;
    }
    return answer;
}

}  // namespace DnsMessage

/*
 * Splits a URI into its components and decodes its query. Uri::parse takes off the scheme, then
 * the fragment, then the query, and hands what follows "//" to parseAuthority, which separates
 * user info, host and port with the help of the small character and address checks. Components
 * stay percent-encoded in the Uri; decoding happens when queryItems splits the raw query and runs
 * percentDecode on each key and value. Malformed text gives nullopt from parse, while a bad escape
 * in the query throws from queryItems and queryValue.
 */
#include "common/uri.h"

#include "common/base64.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/utf8.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSchemeChar(char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

// unreserved / sub-delims, plus bytes of non-ASCII host names; "%" is checked
// separately.
bool isRegNameChar(char c) {
    // char may be signed, so the byte is compared as unsigned; otherwise 0xC3 would read as -61
    // and miss this test.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=': return true;
        default: return false;
    }
}

bool isValidRegName(std::string_view host) {
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%') {
            // Both digits must lie inside the host: in "a%4" the "%" is at 1, and 1 + 2 reaches
            // the size 3, so it is refused before a read past the end.
            if (i + 2 >= host.size() || hexValue(host[i + 1]) < 0 || hexValue(host[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!isRegNameChar(host[i])) {
            return false;
        }
    }
    return true;
}

bool isValidIPv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < text.size() && isDigit(text[j]) && j - i < 3)
            value = value * 10 + (text[j++] - '0');
        // Leading zeros are refused: "01" is two digits long and starts with '0', while a plain
        // "0" passes.
        if (j == i || value > 255 || (j - i > 1 && text[i] == '0')) return false;
        ++parts;
        if (j == text.size()) break;
        if (text[j] != '.') return false;
        i = j + 1;
        if (i == text.size()) return false;
    }
    return parts == 4;
}

// Counts the 16-bit groups of one side of "::"; -1 when malformed.
int ipv6Groups(std::string_view side, bool mayEndInIPv4) {
    if (side.empty()) return 0;
    int groups = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = side.find(':', start);
        const std::string_view group = side.substr(start, colon - start);
        if (colon == std::string_view::npos && mayEndInIPv4 &&
            group.find('.') != std::string_view::npos)
            return isValidIPv4(group) ? groups + 2 : -1;
        if (group.empty() || group.size() > 4) return -1;
        for (const char c : group)
            if (hexValue(c) < 0) return -1;
        ++groups;
        if (colon == std::string_view::npos) return groups;
        start = colon + 1;
    }
}

bool isValidIPv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) return ipv6Groups(text, true) == 8;
    // Searching from gap + 1 also catches ":::", where the second match overlaps the first.
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    const int before = ipv6Groups(text.substr(0, gap), false);
    const int after = ipv6Groups(text.substr(gap + 2), true);
    // The gap stands for at least one group, hence at most 7 written ones: "1::2" has 1 + 1.
    return before >= 0 && after >= 0 && before + after <= 7;
}

// An empty text leaves the port unset; false means not a port.
bool parsePort(std::string_view text, std::optional<int>& port) {
    if (text.empty()) return true;
    int value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
        // Checked after every digit, so value cannot overflow however long the text is. Leading
        // zeros pass: "0080" is 80.
        if (value > 65535) return false;
    }
    port = value;
    return true;
}

bool parseAuthority(std::string_view authority, Uri& uri) {
    std::string_view hostPort = authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        uri.userInfo = std::string(authority.substr(0, at));
        hostPort = authority.substr(at + 1);
    }
    std::string_view portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = hostPort.substr(1, close - 1);
        if (!isValidIPv6(literal)) return false;
        uri.host = Text::toLowerAscii(literal);
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is refused: "::1"
        // leaves an empty host and the port text ":1", which parsePort rejects.
        const std::size_t colon = hostPort.find(':');
        const std::string_view host = hostPort.substr(0, colon);
        if (!isValidRegName(host)) return false;
        uri.host = Text::toLowerAscii(host);
        if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    }
    return parsePort(portText, uri.port);
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A "%" needs two more characters, and the second is read only when the first was a
            // digit. "%41" gives 4 * 16 + 1 = 65, which is "A".
            const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
            if (lo < 0) throw FormatError("Illegal percent encoding in URI");
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    // The result is checked as a whole, since one character may be spread over several escapes, as
    // in "%C3%A9".
    if (!Utf8::isValid(out)) throw FormatError("Invalid UTF-8 in percent-decoded text");
    return out;
}

std::optional<Uri> Uri::parse(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front()))
        return std::nullopt;
    for (const char c : text.substr(0, colon))
        if (!isSchemeChar(c)) return std::nullopt;

    Uri uri;
    uri.scheme = Text::toLowerAscii(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut off before the query, because a "?" after the "#" belongs to the
    // fragment.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        uri.hasFragment = true;
        uri.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        uri.hasQuery = true;
        uri.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), uri)) return std::nullopt;
        if (slash != std::string_view::npos) uri.path = std::string(rest.substr(slash));
    } else {
        uri.path = std::string(rest);
    }
    return uri;
}

std::vector<std::pair<std::string, std::string>> Uri::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    std::string_view rest = query;
    while (hasQuery) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        if (!item.empty()) {
            // Only the first "=" splits, so "k=a=b" gives "k" and "a=b"; an item without one gets
            // an empty value. Splitting comes before decoding, so that an encoded "&" or "=" stays
            // part of its key or value.
            const std::size_t eq = item.find('=');
            std::string key = percentDecode(item.substr(0, eq), true);
            std::string value = eq == std::string_view::npos
                                    ? std::string()
                                    : percentDecode(item.substr(eq + 1), true);
            items.emplace_back(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<std::string> Uri::queryValue(std::string_view key) const {
    // The full query is decoded before the search, so a bad escape throws even when it stands
    // after the wanted key.
    for (auto& [name, value] : queryItems())
        if (name == key) return std::move(value);
    return std::nullopt;
}

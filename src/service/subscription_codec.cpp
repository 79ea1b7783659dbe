#include "service/subscription_codec.h"

#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/base64.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/utf8.h"
#include "links/link_utils.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"
#include "service/log.h"
#include "store/aes_gcm.h"
#include "store/deployment.h"

namespace {

// Next code point of UTF-8 text at i (advancing i); U+FFFD for a malformed
// sequence, which no symbol table holds.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) out.push_back(nextCodePoint(s, i));
    return out;
}

// Symbol → value; code points of the Basic Multilingual Plane by table, the
// rest by search.
class SymbolTable {
public:
    explicit SymbolTable(std::string_view table) {
        const std::u32string cps = codePoints(table);
        count_ = cps.size();
        if (count_ < 16) return;
        bmp_.fill(-1);
        for (int v = 0; v < 16; ++v) {
            symbols_[v] = cps[v];
            if (cps[v] < bmp_.size() && bmp_[cps[v]] < 0) bmp_[cps[v]] = static_cast<int8_t>(v);
        }
        symbolBytes_ = utf8Length(symbols_[0]);
        for (char32_t cp : symbols_) {
            if (utf8Length(cp) != symbolBytes_) symbolBytes_ = 0;
        }
    }
    size_t count() const { return count_; }
    // The UTF-8 length shared by the 16 symbols, or 0 when they differ.
    size_t symbolBytes() const { return symbolBytes_; }
    int value(char32_t cp) const {
        if (cp < bmp_.size()) return bmp_[cp];
        for (int v = 0; v < 16; ++v) {
            if (symbols_[v] == cp) return v;
        }
        return -1;
    }

private:
    static size_t utf8Length(char32_t cp) {
        // U+FFFD also stands for a malformed sequence of any length.
        if (cp == 0xFFFD) return 0;
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }

    size_t count_ = 0;
    size_t symbolBytes_ = 0;
    std::array<char32_t, 16> symbols_{};
    std::array<int8_t, 0x10000> bmp_{};
};

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

namespace {

// The layer symbol by symbol, with the reasons of a refusal: the position of
// the first stranger, an odd count, bytes that are not UTF-8.
std::string giaimaChecked(std::string_view text, const SymbolTable* table) {
    // One pass; an odd count is reported before a stranger, so after a
    // stranger the rest is only counted.
    std::string bytes;
    bytes.reserve(text.size() / 6 + 1);
    size_t count = 0;
    std::optional<size_t> stranger;
    size_t i = 0;
    while (i < text.size()) {
        const int hi = table->value(nextCodePoint(text, i));
        ++count;
        if (i >= text.size()) {
            if (hi < 0 && !stranger) stranger = count - 1;
            break;
        }
        const int lo = table->value(nextCodePoint(text, i));
        ++count;
        if ((hi < 0 || lo < 0) && !stranger) stranger = count - 2;
        if (!stranger) bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (count % 2 != 0) throw FormatError("Chuỗi mã hoá không hợp lệ (độ dài rune lẻ).");
    if (stranger) {
        throw FormatError("Gặp ký tự không thuộc bảng visible tại vị trí " +
                          std::to_string(*stranger) + ".");
    }
    if (!Utf8::isValid(bytes)) throw FormatError("the decoded bytes are not valid UTF-8");
    return bytes;
}

// Value of the symbol at p (advancing p), or -1; as nextCodePoint, with the
// three-byte form (the usual symbols') first.
int symbolValue(const SymbolTable& table, const unsigned char*& p, const unsigned char* end) {
    if ((p[0] & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        const char32_t cp =
            (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
        p += 3;
        return table.value(cp);
    }
    const auto* begin = reinterpret_cast<const char*>(p);
    size_t i = 0;
    const char32_t cp = nextCodePoint(std::string_view(begin, static_cast<size_t>(end - p)), i);
    p += i;
    return table.value(cp);
}

// Pairs of symbols to bytes at `out`; false at the first thing that is not
// a whole pair of symbols.
bool decodePairs(const SymbolTable& table, std::string_view text, char* out, size_t& written) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    char* o = out;
    while (p < end) {
        const int hi = symbolValue(table, p, end);
        if (hi < 0 || p >= end) return false;
        const int lo = symbolValue(table, p, end);
        if (lo < 0) return false;
        *o++ = static_cast<char>(hi * 16 + lo);
    }
    written = static_cast<size_t>(o - out);
    return true;
}

}  // namespace

std::string giaima(std::string_view text, std::string_view symbolTable) {
    const auto table = std::make_unique<SymbolTable>(symbolTable);
    if (table->count() < 16) {
        throw FormatError("Bảng visible không đủ 16 ký tự (len=" + std::to_string(table->count()) +
                          ").");
    }
    // A well-formed payload decodes here; anything else is decoded again by
    // the checked path, which names what is wrong.
    const size_t pairBytes = 2 * table->symbolBytes();
    std::string bytes(pairBytes ? text.size() / pairBytes + 1 : text.size() / 2 + 1, '\0');
    bool ok = false;
    size_t size = 0;
    // A large payload in pieces on every core: when all symbols have one
    // length, a well-formed text has a pair at every multiple of twice it.
    const int pieces = pairBytes && text.size() >= (size_t(1) << 20)
                           ? std::max(1, QThreadPool::globalInstance()->maxThreadCount())
                           : 1;
    if (pieces > 1) {
        struct Piece {
            std::string_view text;
            char* out;
            size_t written = 0;
            bool ok = false;
        };
        std::vector<Piece> parts;
        const size_t pairs = text.size() / pairBytes;
        const size_t per = pairs / static_cast<size_t>(pieces) + 1;
        for (size_t start = 0; start < text.size();) {
            const size_t length = std::min(per * pairBytes, text.size() - start);
            parts.push_back({text.substr(start, length), bytes.data() + start / pairBytes});
            start += length;
        }
        QtConcurrent::blockingMap(parts, [&table](Piece& piece) {
            piece.ok = decodePairs(*table, piece.text, piece.out, piece.written);
        });
        ok = true;
        for (const Piece& piece : parts) {
            // Every piece but the last is whole pairs of symbols.
            ok = ok && piece.ok &&
                 (&piece == &parts.back() || piece.written * pairBytes == piece.text.size());
            size += piece.written;
        }
    } else {
        ok = decodePairs(*table, text, bytes.data(), size);
    }
    if (!ok || !Utf8::isValid(std::string_view(bytes.data(), size))) {
        return giaimaChecked(text, table.get());
    }
    bytes.resize(size);
    return bytes;
}

std::string giaima(std::string_view text) {
    return giaima(text, Deployment::current()->subscription.symbolTable);
}

namespace EncodeUtil {

std::string decode() {
    const auto settings = Deployment::current();
    const auto& sub = settings->subscription;
    try {
        auto sealed = Base64::decode(sub.passphrase);
        if (!sealed) throw FormatError("the protected passphrase is not Base64");
        return AesGcm::open(sub.passphraseKey, settings->store.iv, sub.passphraseAssociatedData,
                            *sealed);
    } catch (const std::exception& e) {
        qCWarning(lcService).noquote() << "Error Decode:" << e.what();
        return sub.passphrase;
    }
}

std::string decodeAES256(std::string_view text, std::string_view passphrase) {
    auto raw = Base64::decode(text);
    if (!raw) throw FormatError("the AES layer is not Base64");
    if (raw->size() < 16) throw FormatError("the AES layer is shorter than its 16-byte vector");
    const size_t cipherSize = raw->size() - 16;
    if (cipherSize == 0 || cipherSize % 16 != 0)
        throw FormatError("the AES ciphertext is not a whole number of blocks");

    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key);

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("out of memory");
    const auto* iv = reinterpret_cast<const unsigned char*>(raw->data());
    const auto* in = iv + 16;
    std::string out(cipherSize, '\0');
    int len1 = 0;
    int len2 = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), outBytes, &len1, in, static_cast<int>(cipherSize)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), outBytes + len1, &len2) != 1) {
        throw FormatError("the AES layer does not decrypt (bad padding)");
    }
    out.resize(static_cast<size_t>(len1 + len2));
    // Qt's conversion below changes valid UTF-8 only by dropping a leading
    // byte-order mark.
    if (Utf8::isValid(out) && !std::string_view(out).starts_with("\xEF\xBB\xBF")) return out;
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())).toStdString();
}

}  // namespace EncodeUtil

std::optional<std::string> emojiToCountryCode(std::string_view text) {
    const std::u32string cps = codePoints(text);
    auto isIndicator = [](char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; };
    for (size_t i = 0; i + 1 < cps.size(); ++i) {
        if (isIndicator(cps[i]) && isIndicator(cps[i + 1])) {
            return std::string{static_cast<char>(cps[i] - 0x1F1A5),
                               static_cast<char>(cps[i + 1] - 0x1F1A5)};
        }
    }
    return std::nullopt;
}

namespace {

// Place-name hints in the order they are tried, in lower case.
constexpr std::pair<std::string_view, const char*> kPlaceHints[] = {
    {"vnpt", "VN"},      {"ha noi", "VN"},      {"hanoi", "VN"}, {"hn", "VN"},
    {"hcm", "VN"},       {"ho chi minh", "VN"}, {"vn", "VN"},    {"viet nam", "VN"},
    {"singapore", "SG"}, {"sg", "SG"},          {"hk", "HK"},    {"hongkong", "HK"},
    {"hong kong", "HK"}, {"tw", "TW"},          {"đài", "TW"},   {"taiwan", "TW"},
};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Any name: Unicode lower case through Qt, then the flag, then the hints.
std::optional<std::string> parseFlagUnicode(std::string_view name) {
    static const std::vector<QString> hints = [] {
        std::vector<QString> out;
        for (const auto& hint : kPlaceHints)
            out.push_back(QString::fromUtf8(hint.first.data(), qsizetype(hint.first.size())));
        return out;
    }();
    const QString lower =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
    if (auto code = emojiToCountryCode(lower.toStdString())) return code;
    for (size_t i = 0; i < hints.size(); ++i) {
        if (lower.contains(hints[i])) return std::string(kPlaceHints[i].second);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parseFlagFromName(std::string_view name) {
    // Most names are ASCII or carry a flag; neither needs Qt's lower case.
    if (isAscii(name)) {
        // ASCII lower case is the whole lower case; no flag is ASCII.
        const std::string lower = Text::toLowerAscii(name);
        for (const auto& [hint, code] : kPlaceHints) {
            if (lower.find(hint) != std::string::npos) return std::string(code);
        }
        return std::nullopt;
    }
    // Regional indicators have no case: a valid name's flag is its lower
    // case's flag.
    if (Utf8::isValid(name)) {
        if (auto code = emojiToCountryCode(name)) return code;
    }
    return parseFlagUnicode(name);
}

namespace Subscription {

std::string decodePayload(std::string_view payload) {
    std::string current;
    try {
        current = giaima(payload);
    } catch (const std::exception&) {
        return Utils::safeDecodeBase64(payload);
    }
    try {
        const std::string passphrase = EncodeUtil::decode();
        current = EncodeUtil::decodeAES256(current, passphrase);
    } catch (const std::exception& e) {
        qCWarning(lcService).noquote() << "Err DecodeNode:" << e.what();
    }
    return Utils::safeDecodeBase64(current);
}

ServerList serversFromText(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto parse = [](std::string_view line) -> std::optional<Server> {
        try {
            auto link = V2rayLinks::parseFromURL(line);
            Server s;
            s.name = link->remark();
            s.flag = parseFlagFromName(*s.name);
            s.data = std::string(line);
            return s;
        } catch (const std::exception& e) {
            // The line is not echoed: a share link carries the server's
            // credentials.
            qCInfo(lcService).noquote()
                << "Error Parse CFG:" << e.what() << QStringLiteral(", line of") << line.size()
                << "characters";
            return std::nullopt;
        }
    };
    // Large lists are parsed on every core; the order is kept.
    std::vector<std::optional<Server>> parsed;
    if (lines.size() >= 256) {
        parsed = QtConcurrent::blockingMapped<std::vector<std::optional<Server>>>(lines, parse);
    } else {
        parsed.reserve(lines.size());
        for (std::string_view line : lines) parsed.push_back(parse(line));
    }
    ServerList servers;
    servers.reserve(parsed.size());
    for (auto& s : parsed) {
        if (s) servers.push_back(std::move(*s));
    }
    return servers;
}

}  // namespace Subscription

#include "baseline/service/import_pipeline.h"

#include <QString>
#include <QtConcurrent/QtConcurrentMap>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <mutex>

#include "baseline/common/base64.h"
#include "baseline/common/utf8.h"
#include "common/errors.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"
#include "service/log.h"
#include "store/aes_gcm.h"
#include "store/deployment.h"
#include "store/settings.h"

namespace baseline {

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
    }
    size_t count() const { return count_; }
    int value(char32_t cp) const {
        if (cp < bmp_.size()) return bmp_[cp];
        for (int v = 0; v < 16; ++v) {
            if (symbols_[v] == cp) return v;
        }
        return -1;
    }

private:
    size_t count_ = 0;
    std::array<char32_t, 16> symbols_{};
    std::array<int8_t, 0x10000> bmp_{};
};

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string safeDecodeBase64(std::string_view text) {
    auto bytes = Base64::decodeAllowingStrayBits(text);
    if (!bytes || !Utf8::isValid(*bytes)) return std::string(text);
    return std::move(*bytes);
}

template <typename T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

std::string serverJson(const Server& s) {
    Json m = Json::object();
    m["name"] = orNull(s.name);
    m["info"] = orNull(s.info);
    m["data"] = orNull(s.data);
    m["flag"] = orNull(s.flag);
    m["ping"] = orNull(s.ping);
    return m.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string protect(const std::string& text) {
    const auto settings = Deployment::current();
    const auto& p = settings->store;
    return Base64::encode(AesGcm::seal(p.key, p.iv, p.associatedData, text));
}

std::mutex gCacheMutex;
std::shared_ptr<const ServerList> gCache;

std::string passphraseText();

}  // namespace

std::string giaima(std::string_view text, std::string_view symbolTable) {
    const auto table = std::make_unique<SymbolTable>(symbolTable);
    if (table->count() < 16) {
        throw FormatError("Bảng visible không đủ 16 ký tự (len=" + std::to_string(table->count()) +
                          ").");
    }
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
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())).toStdString();
}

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

std::optional<std::string> parseFlagFromName(std::string_view name) {
    static const std::pair<QString, const char*> kHints[] = {
        {QStringLiteral("vnpt"), "VN"},      {QStringLiteral("ha noi"), "VN"},
        {QStringLiteral("hanoi"), "VN"},     {QStringLiteral("hn"), "VN"},
        {QStringLiteral("hcm"), "VN"},       {QStringLiteral("ho chi minh"), "VN"},
        {QStringLiteral("vn"), "VN"},        {QStringLiteral("viet nam"), "VN"},
        {QStringLiteral("singapore"), "SG"}, {QStringLiteral("sg"), "SG"},
        {QStringLiteral("hk"), "HK"},        {QStringLiteral("hongkong"), "HK"},
        {QStringLiteral("hong kong"), "HK"}, {QStringLiteral("tw"), "TW"},
        {QStringLiteral("đài"), "TW"},       {QStringLiteral("taiwan"), "TW"},
    };
    const QString lower =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
    if (auto code = emojiToCountryCode(lower.toStdString())) return code;
    for (const auto& [hint, code] : kHints) {
        if (lower.contains(hint)) return std::string(code);
    }
    return std::nullopt;
}

namespace {

std::string passphraseText() {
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

}  // namespace

std::string decodePayload(std::string_view payload) {
    std::string current;
    try {
        current = giaima(payload, Deployment::current()->subscription.symbolTable);
    } catch (const std::exception&) {
        return safeDecodeBase64(payload);
    }
    try {
        const std::string passphrase = passphraseText();
        current = decodeAES256(current, passphrase);
    } catch (const std::exception& e) {
        qCWarning(lcService).noquote() << "Err DecodeNode:" << e.what();
    }
    return safeDecodeBase64(current);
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

PreparedServerList prepareListData(ServerList servers) {
    // The same text as encodeServerList(servers).dump(), made element by
    // element so that a large list uses every core.
    auto element = [](const Server& s) {
        return Json(serverJson(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::vector<std::string> elements;
    if (servers.size() >= 256) {
        elements = QtConcurrent::blockingMapped<std::vector<std::string>>(servers, element);
    } else {
        for (const Server& s : servers) elements.push_back(element(s));
    }
    size_t size = 2;
    for (const auto& e : elements) size += e.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) text += ',';
        text += elements[i];
    }
    text += ']';
    PreparedServerList prepared;
    prepared.protectedText = protect(text);
    prepared.servers = std::make_shared<const ServerList>(std::move(servers));
    return prepared;
}

PreparedServerList prepareImport(std::string_view payload) {
    return prepareListData(serversFromText(decodePayload(payload)));
}

QFuture<bool> storeList(PreferenceStore& store, PreparedServerList prepared) {
    {
        std::lock_guard lock(gCacheMutex);
        gCache = prepared.servers;
    }
    return store.setString(protect(SettingKeys::kDataList), std::move(prepared.protectedText));
}

}  // namespace baseline

// Subscription payloads: the encoders against fixed vectors, and every
// layer combination served by the panel decoded back to its server list by
// a decoder written here, the way the client peels the layers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "common/base64.h"
#include "links/v2ray_links.h"
#include "panel_client.h"
#include "payload_codec.h"
#include "store/aes_gcm.h"
#include "store/deployment.h"

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// ---- a decoder independent of the panel's code ---------------------------

std::string passphrase() {
    // The deployment holds the passphrase encrypted and in Base64. It is opened here with its key,
    // the store's IV and the associated data; Base64 that does not decode throws at `value()`.
    const auto d = Deployment::current();
    return AesGcm::open(d->subscription.passphraseKey, d->store.iv,
                        d->subscription.passphraseAssociatedData,
                        Base64::decode(d->subscription.passphrase).value());
}

// Works on whole code points and not UTF-16 units, so a symbol outside the basic plane still fills
// one entry. A symbol's index is the nibble it stands for; the table must hold at least 16.
std::vector<char32_t> symbolTable() {
    const auto points =
        QString::fromStdString(Deployment::current()->subscription.symbolTable).toUcs4();
    return std::vector<char32_t>(points.begin(), points.begin() + 16);
}

// Two symbols make one byte, high nibble first: symbols at indexes 4 and 1 give 4 * 16 + 1 = 65,
// the letter "A". An odd count or a symbol outside the table gives nullopt.
std::optional<std::string> decodeInvisible(const std::string& text,
                                           const std::vector<char32_t>& table) {
    const auto points = QString::fromStdString(text).toUcs4();
    if (points.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (qsizetype i = 0; i < points.size(); i += 2) {
        const auto hi = std::find(table.begin(), table.end(), points[i]);
        const auto lo = std::find(table.begin(), table.end(), points[i + 1]);
        if (hi == table.end() || lo == table.end()) return std::nullopt;
        out += static_cast<char>((hi - table.begin()) * 16 + (lo - table.begin()));
    }
    return out;
}

// The Base64 text holds a 16-byte IV followed by AES-256-CBC ciphertext. Bad Base64, an impossible
// length or wrong padding gives nullopt.
std::optional<std::string> decryptAes(const std::string& text, const std::string& pass) {
    const auto raw = Base64::decode(text);
    // 32 bytes is the least possible: the IV plus one block, since padding adds a block even to
    // empty text.
    if (!raw || raw->size() < 32 || raw->size() % 16 != 0) return std::nullopt;
    unsigned char key[SHA256_DIGEST_LENGTH];
    // The SHA-256 digest of the passphrase is the key; its 32 bytes are just what AES-256 takes.
    SHA256(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // As large as IV and ciphertext together, so the plaintext, which is shorter, fits.
    std::string out(raw->size(), '\0');
    int n = 0;
    int last = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
    // The steps must run in this order, and `&&` stops at the first failure. The final step checks
    // the padding and writes behind the `n` bytes already produced.
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, bytes) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, bytes + 16,
                          static_cast<int>(raw->size() - 16)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last) == 1;
    // Freed before the result is looked at, so both ways out release it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    // Cuts the buffer to the real plaintext. For a 16-byte text the ciphertext is 32 bytes: the
    // update gives 16, the final block is all padding and gives 0, and 16 remain.
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

// Undoes `layers` (given in the order they were applied).
std::optional<std::string> decode(std::string text, const std::vector<std::string>& layers) {
    // Peels from the outside in: {"base64", "aes"} is decrypted first and then Base64-decoded.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        // Stays empty for an unknown layer name, so that ends in nullopt just like a layer that
        // fails to decode.
        std::optional<std::string> next;
        if (*it == "invisible") next = decodeInvisible(text, symbolTable());
        if (*it == "aes") next = decryptAes(text, passphrase());
        if (*it == "base64") next = Base64::decode(text);
        if (!next) return std::nullopt;
        text = std::move(*next);
    }
    return text;
}

// Keeps empty pieces: "a\n" gives "a" and "", and empty text gives one empty line. A stray newline
// at the end of a payload therefore shows up as an extra link.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// Builds the string byte by byte, so zero bytes are kept; a C string literal would end at the
// first one.
std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

const std::string kIv = bytesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});

}  // namespace

// ---- encoders ------------------------------------------------------------

struct AesVector {
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string plaintext;
    const char* expected;  // from `openssl enc -aes-256-cbc -K sha256("demo-pass") -iv 00..0f`
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `AesVector`. Failures then show the name instead of raw bytes.
void PrintTo(const AesVector& v, std::ostream* os) {
    *os << v.name;
}

class DemoPanelCodecAes : public ::testing::TestWithParam<AesVector> {};

TEST_P(DemoPanelCodecAes, MatchesOpenssl) {
    EXPECT_EQ(PayloadCodec::encryptAes(GetParam().plaintext, "demo-pass", kIv),
              GetParam().expected);
}

// The sizes cover the padding rule. Empty text gives one block and 16 bytes give two; the accented
// text is 18 characters but 19 bytes, so it also takes two. The IV in front adds 16 bytes to each,
// which is why the expected strings begin alike.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DemoPanelCodecAes,
    ::testing::Values(
        AesVector{"empty_is_one_pad_block", "", "AAECAwQFBgcICQoLDA0OD9AlvqCfCQhfTvRoSj/dGkI="},
        AesVector{"whole_block_gets_a_pad_block", "0123456789abcdef",
                  "AAECAwQFBgcICQoLDA0OD3oC7augniVzp0RHGNZlZJzf+w8YL2jQxjwAJZg97P/h"},
        AesVector{"utf8_text", "Xin chào, OrvelVPN",
                  "AAECAwQFBgcICQoLDA0OD2GbGTu7YoBBmZFeRPv1s7nfLz5+khum8d1sUURBgD4I"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an IV argument the encoder draws its own. The same input must then give different output
// that still decrypts, because the IV travels with the text. An IV of 8 bytes is refused.
TEST(DemoPanelCodec, RandomIvDiffersPerCallAndDecrypts) {
    const std::string a = PayloadCodec::encryptAes("vmess://x", "pass");
    const std::string b = PayloadCodec::encryptAes("vmess://x", "pass");
    EXPECT_NE(a, b);
    EXPECT_EQ(decryptAes(a, "pass"), "vmess://x");
    EXPECT_THROW(PayloadCodec::encryptAes("x", "pass", "short iv"), std::invalid_argument);
}

TEST(DemoPanelCodec, InvisibleWritesHighNibbleThenLowNibble) {
    std::vector<std::string> symbols;
    // Hex digits as symbols make the output readable: 0xa5 must come out as "A5", not "5A".
    for (char c : std::string("0123456789ABCDEF")) symbols.emplace_back(1, c);
    EXPECT_EQ(PayloadCodec::encodeInvisible(bytesOf({0x00, 0x7f, 0xa5, 0xff}), symbols),
              "007FA5FF");
    // Multi-byte symbols are written whole.
    const std::vector<std::string> wide = PayloadCodec::splitCodePoints(
        "\u200b\u200c\u200d\u2060\u2061\u2062\u2063\u2064\u206a\u206b\u206c\u206d\u206e\u206f"
        "\ufeff\u180e");
    ASSERT_EQ(wide.size(), 16u);
    // "A" is 0x41, so symbol 4 is followed by symbol 1.
    EXPECT_EQ(PayloadCodec::encodeInvisible("A", wide), wide[4] + wide[1]);
}

TEST(DemoPanelCodec, SplitCodePointsRefusesIllFormedUtf8) {
    // Covers characters of one, two and four bytes. The last is a single regional indicator, half
    // of a flag, as the split goes by code point and not by visible character.
    EXPECT_THAT(PayloadCodec::splitCodePoints("aé🇯"), ElementsAre("a", "é", "🇯"));
    // In order: a continuation byte on its own, a lead byte with nothing after it, an overlong
    // form, a surrogate, and a value just above U+10FFFF.
    for (const std::string& bad :
         {std::string("\x80"), std::string("\xc3"), std::string("\xc0\xaf"),
          std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80")}) {
        EXPECT_THROW(PayloadCodec::splitCodePoints(bad), std::invalid_argument);
    }
}

TEST(DemoPanelCodec, SecretsOfTheBuiltInDeploymentDecodeTheirOwnOutput) {
    const auto secrets = PayloadCodec::secretsFrom(*Deployment::current());
    // Compares the codec's passphrase with the one this file's own decoder works out.
    EXPECT_EQ(secrets.passphrase, passphrase());
    const std::vector<std::string> links = {"vmess://a", "ss://b", "trojan://c"};
    const std::vector<std::string> all = {"base64", "aes", "invisible"};
    const auto decoded = decode(PayloadCodec::encode(links, all, secrets), all);
    ASSERT_TRUE(decoded.has_value());
    // The links are joined with a newline between them and none after the last.
    EXPECT_EQ(*decoded, "vmess://a\nss://b\ntrojan://c");
    EXPECT_THROW(PayloadCodec::encode(links, {"rot13"}, secrets), std::invalid_argument);
}

TEST(DemoPanelCodec, DeploymentWithAShortSymbolTableIsRefused) {
    // A copy, so the changes below do not reach the deployment the other tests use.
    DeploymentSettings settings = *Deployment::current();
    const auto symbols = PayloadCodec::splitCodePoints(settings.subscription.symbolTable);
    settings.subscription.symbolTable.clear();
    // Puts back 15 of the symbols, one short of the 16 that a nibble needs.
    for (std::size_t i = 0; i < 15; ++i) settings.subscription.symbolTable += symbols[i];
    try {
        PayloadCodec::secretsFrom(settings);
        ADD_FAILURE() << "15 symbols were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("15 symbols"));
    }
    // Starts again from the intact settings, so the only thing wrong now is the associated data.
    // AES-GCM authenticates it, so a different value makes opening the passphrase fail although
    // key and ciphertext are right.
    settings = *Deployment::current();
    settings.subscription.passphraseAssociatedData = "another-aad-14";
    EXPECT_THROW(PayloadCodec::secretsFrom(settings), std::runtime_error);
}

// ---- served payloads -----------------------------------------------------

struct EncodingCase {
    // Used twice: as the test's name and, behind "sub-", as the subscription's token. It must
    // therefore be unique and hold only letters, digits and underscores.
    const char* name;
    // In the order the panel applies them; `decode` walks them backwards.
    std::vector<std::string> layers;
};
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

// Feeds both the state file and the test parameters, so a new row gets its subscription and its
// test together. The empty list checks that a payload without layers is served as it is.
const std::vector<EncodingCase> kEncodings = {
    {"plain", {}},
    {"base64", {"base64"}},
    {"base64_aes", {"base64", "aes"}},
    {"all_three", {"base64", "aes", "invisible"}},
    {"aes_only", {"aes"}},
    {"invisible_only", {"invisible"}},
};

// One panel for the whole table: a subscription per encoding.
class DemoPanelPayload : public ::testing::TestWithParam<EncodingCase> {
protected:
    // GoogleTest calls this once before the first case, so the rows share one panel start. The
    // state file must be complete before the panel is started.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        Json subs = Json::array();
        int id = 1;
        for (const auto& c : kEncodings) {
            // `user_id` refers to the single user written below, and the token is what the test
            // later builds from the case's name.
            subs.push_back(Json{{"id", id++},
                                {"user_id", 1},
                                {"plan_id", 1},
                                {"token", std::string("sub-") + c.name},
                                {"encoding", c.layers}});
        }
        const QString stateFile = dir->filePath(QStringLiteral("state.json"));
        writeFile(stateFile, Json{{"users", Json::array({Json{{"id", 1},
                                                              {"email", "codec@orvelvpn.local"},
                                                              {"password", "password8"}}})},
                                  {"subscriptions", subs}}
                                 .dump());
        // Ownership passes to the static pointer, which `TearDownTestSuite` deletes.
        panel = startPanel({}, stateFile).release();
    }
    static void TearDownTestSuite() {
        // The panel goes first, because its state file lies in the directory that is removed next.
        delete panel;
        delete dir;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline DemoPanelProcess* panel = nullptr;
};

TEST_P(DemoPanelPayload, DecodesBackToTheServerList) {
    Client client(panel->port());
    const Answer a =
        client.get(std::string("/api/v1/client/subscribe?token=sub-") + GetParam().name);
    ASSERT_EQ(a.status, 200) << a.text;
    // A substring match, so a charset after the type is allowed.
    EXPECT_THAT(a.header("Content-Type"), HasSubstr("text/plain"));
    // Only the layers listed for this case are undone. A wrong order or a missing layer on the
    // panel's side gives nullopt or text that fails the checks below.
    const auto text = decode(a.text, GetParam().layers);
    ASSERT_TRUE(text.has_value()) << a.text;

    const std::vector<std::string> links = lines(*text);
    std::vector<std::string> remarks;
    for (const auto& link : links) {
        // A link that does not parse is reported and the loop goes on, so one run shows all the
        // bad ones. Its remark is then missing from the list checked below.
        try {
            const auto parsed = V2rayLinks::parseFromURL(link);
            remarks.push_back(parsed->remark());
            EXPECT_EQ(parsed->address(), "127.0.0.1") << link;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the client does not parse " << link << ": " << e.what();
        }
    }
    // Checks number and order as well as text: exactly seven servers, the same for every encoding.
    // The accents and flags also show that UTF-8 survives the layers.
    EXPECT_THAT(remarks, ElementsAre("🇯🇵 Tokyo VMess", "🇻🇳 Hà Nội VLESS", "🇸🇬 Singapore Trojan",
                                     "🇺🇸 US Shadowsocks", "🇩🇪 Frankfurt SOCKS", "🇭🇰 Hong Kong HTTP",
                                     "🇫🇷 Paris (offline)"));
    // The schemes follow the order of the remarks above; the seventh entry, the offline server, is
    // not checked for one.
    EXPECT_THAT(links[0], ::testing::StartsWith("vmess://"));
    EXPECT_THAT(links[1], ::testing::StartsWith("vless://"));
    EXPECT_THAT(links[2], ::testing::StartsWith("trojan://"));
    EXPECT_THAT(links[3], ::testing::StartsWith("ss://"));
    EXPECT_THAT(links[4], ::testing::StartsWith("socks://"));
    EXPECT_THAT(links[5], ::testing::StartsWith("http://"));
}

// Makes one test per row, named after it, such as
// `Layers/DemoPanelPayload.DecodesBackToTheServerList/base64_aes`.
INSTANTIATE_TEST_SUITE_P(Layers, DemoPanelPayload, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

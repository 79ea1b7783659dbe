#include <gtest/gtest.h>

#include <fstream>

#include "case_name.h"
#include "common/errors.h"
#include "payload_encoder.h"
#include "service/subscription_codec.h"
#include "service_fixture.h"
#include "store/deployment.h"

namespace {

// Sixteen symbols that are not the deployment's, to show the table is a
// parameter; U+1D173.. are outside the Basic Multilingual Plane.
const std::string kTable =
    "\u200B\u200C\u200D\u2060\u2061\u2062\u2063\u2064\u206A\u206B\u206C\u206D\u206E\u206F\U0001D173"
    "\U0001D174";

TEST(Giaima, DecodesPairsOfSymbolsToUtf8) {
    const std::string text = "vless://a@b:1#Hà Nội ✓";
    EXPECT_EQ(giaima(TestPayload::invisible(text, kTable), kTable), text);
    EXPECT_EQ(giaima("", kTable), "");
}

TEST(Giaima, RejectsWhatIsNotASymbolPayload) {
    auto message = [](std::string_view text, std::string_view table) {
        try {
            giaima(text, table);
        } catch (const FormatError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("abc", kTable), "Chuỗi mã hoá không hợp lệ (độ dài rune lẻ).");
    EXPECT_EQ(message("ab", kTable), "Gặp ký tự không thuộc bảng visible tại vị trí 0.");
    // The second pair holds a stranger: its first code point is number 2.
    EXPECT_EQ(message(TestPayload::invisible("A", kTable) + "\u200Bx", kTable),
              "Gặp ký tự không thuộc bảng visible tại vị trí 2.");
    EXPECT_EQ(message("", "\u200B\u200C\u200D"), "Bảng visible không đủ 16 ký tự (len=3).");
    // 0xFF is no UTF-8.
    EXPECT_EQ(message(TestPayload::invisible("\xff\xfe", kTable), kTable),
              "the decoded bytes are not valid UTF-8");
}

TEST(DecodeAes256, KnownVectorAndIllegalInput) {
    // openssl enc -aes-256-cbc -K sha256("orvel test passphrase") -iv 000102..0f, IV prepended.
    const std::string vector = "AAECAwQFBgcICQoLDA0ODzA/BsmCHTdc+f+9ZE1bjQwK5IMr2+es5seGSNnZLNbI";
    EXPECT_EQ(EncodeUtil::decodeAES256(vector, "orvel test passphrase"),
              "vmess://AAAA\nss://BBBB#Tokyo");
    EXPECT_THROW(EncodeUtil::decodeAES256(vector, "another passphrase"), FormatError);  // padding
    EXPECT_THROW(EncodeUtil::decodeAES256("not base64!", "p"), FormatError);
    EXPECT_THROW(EncodeUtil::decodeAES256("AAECAwQFBgcICQoLDA0O", "p"), FormatError);  // < 16 bytes
    EXPECT_THROW(EncodeUtil::decodeAES256(vector.substr(0, 40), "orvel test passphrase"),
                 FormatError);  // 14-byte tail
    EXPECT_THROW(EncodeUtil::decodeAES256("AAECAwQFBgcICQoLDA0ODw==", "p"),
                 FormatError);  // IV only
}

TEST(DecodeAes256, InvalidUtf8BecomesReplacementCharacters) {
    const std::string sealed = TestPayload::aes("ok\xff!", "p");
    EXPECT_EQ(EncodeUtil::decodeAES256(sealed, "p"), "ok\uFFFD!");
}

struct FlagCase {
    const char* name;
    const char* remark;
    std::optional<std::string> flag;
};

class FlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, FlagFromTheName) {
    EXPECT_EQ(parseFlagFromName(GetParam().remark), GetParam().flag);
}

const FlagCase kFlags[] = {
    {"JapanEmoji", "\U0001F1EF\U0001F1F5 Tokyo 01", "JP"},
    {"EmojiBeatsNames", "Hanoi \U0001F1FA\U0001F1F8", "US"},
    {"Hanoi", "Hanoi 01", "VN"},
    {"HnInsideAWord", "John", "VN"},
    {"DaiLoan", "Đài Loan 1", "TW"},
    {"UpperCaseDaiLoan", "ĐÀI LOAN", "TW"},
    {"Singapore", "SINGAPORE premium", "SG"},
    {"HongKongWithSpace", "Hong Kong", "HK"},
    {"Tokyo", "Tokyo", std::nullopt},
    {"LoneIndicator", "\U0001F1EF Tokyo", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Names, FlagTest, ::testing::ValuesIn(kFlags), testsupport::caseName);

TEST(EmojiToCountryCode, FirstPairOfRegionalIndicators) {
    EXPECT_EQ(emojiToCountryCode("a\U0001F1E6\U0001F1FF b \U0001F1EF\U0001F1F5"), "AZ");
    EXPECT_EQ(emojiToCountryCode("no flag"), std::nullopt);
}

class PayloadTest : public ServiceTest {};

const std::string kLinks =
    "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo\n"
    "socks://dXNlcjpwYXNz@127.0.0.1:1080#Hanoi%2001\n"
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.7:443?type=tcp&security=tls#Paris";

TEST_F(PayloadTest, EveryCombinationOfLayersDecodesToTheLinks) {
    const std::string passphrase = EncodeUtil::decode();
    const std::string table = Deployment::current()->subscription.symbolTable;
    ASSERT_EQ(passphrase.size(), 10u);
    ASSERT_NE(passphrase, Deployment::current()->subscription.passphrase);
    const std::string b64 = TestPayload::base64(kLinks);
    struct Case {
        const char* name;
        std::string payload;
    };
    const Case cases[] = {
        {"plain", kLinks},
        {"base64", b64},
        {"aes", TestPayload::aes(kLinks, passphrase)},
        {"aes+base64", TestPayload::aes(b64, passphrase)},
        {"invisible", TestPayload::invisible(kLinks, table)},
        {"invisible+base64", TestPayload::invisible(b64, table)},
        {"invisible+aes", TestPayload::invisible(TestPayload::aes(kLinks, passphrase), table)},
        {"all three", TestPayload::allLayers(kLinks)},
    };
    for (const Case& c : cases) {
        // Without the symbol layer the AES layer is not tried: only the
        // symbol layer's output goes through it.
        const bool aesWithoutSymbols =
            std::string(c.name) == "aes" || std::string(c.name) == "aes+base64";
        EXPECT_EQ(Subscription::decodePayload(c.payload) == kLinks, !aesWithoutSymbols) << c.name;
    }
}

TEST_F(PayloadTest, LinesBecomeServersWithNamesAndFlags) {
    const ServerList servers = Subscription::serversFromText(kLinks + "\nnot a link\n");
    ASSERT_EQ(servers.size(), 3u);  // the bad line and the empty last line are skipped
    EXPECT_EQ(servers[0].name, "\U0001F1EF\U0001F1F5 Tokyo");
    EXPECT_EQ(servers[0].flag, "JP");
    EXPECT_EQ(servers[1].name, "Hanoi 01");
    EXPECT_EQ(servers[1].flag, "VN");
    EXPECT_EQ(servers[2].name, "Paris");
    EXPECT_EQ(servers[2].flag, std::nullopt);
    EXPECT_EQ(servers[2].data, kLinks.substr(kLinks.rfind('\n') + 1));
    EXPECT_FALSE(servers[0].info);
    EXPECT_FALSE(servers[0].ping);
}

TEST_F(PayloadTest, CrLfLineEndsStayInTheStoredLink) {
    const ServerList servers =
        Subscription::serversFromText("socks://127.0.0.1:1080#A\r\nsocks://127.0.0.1:1081#B");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].data, "socks://127.0.0.1:1080#A\r");
    EXPECT_EQ(servers[1].data, "socks://127.0.0.1:1081#B");
}

TEST_F(PayloadTest, AnUnreadablePassphraseIsUsedAsItIsStored) {
    Json doc = Json::parse(Deployment::builtInText());
    doc["subscription"]["passphrase"] = "bm90IHNlYWxlZA==";
    const std::string path = dir_.filePath(QStringLiteral("broken.json")).toStdString();
    std::ofstream(path) << doc.dump();
    Deployment::useFile(path);
    EXPECT_EQ(EncodeUtil::decode(), "bm90IHNlYWxlZA==");
    // The service would then have enciphered with that text.
    const std::string payload =
        TestPayload::invisible(TestPayload::aes(kLinks, "bm90IHNlYWxlZA=="),
                               Deployment::current()->subscription.symbolTable);
    EXPECT_TRUE(Subscription::decodePayload(payload) == kLinks);
}

}  // namespace

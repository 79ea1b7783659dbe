// CacheUtil: the protected form of names and texts, what the file reveals,
// and how foreign or unprotected entries read.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QStandardPaths>

#include "case_name.h"
#include "common/base64.h"
#include "store/aes_gcm.h"
#include "store/cache_util.h"
#include "store_fixture.h"

namespace {

// Names the parameter in test listings instead of dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

using CacheUtilTest = StoreTest;

TEST_F(CacheUtilTest, ProtectedFormIsDeterministicGcmUnderTheDeploymentParameters) {
    for (const std::string text : {"", "email", "Đăng Xuất Thành Công!!", "没有可用服务器"}) {
        const std::string encoded = CacheUtil::encode(text);
        EXPECT_EQ(encoded, CacheUtil::encode(text));
        EXPECT_EQ(Base64::decode(encoded),
                  AesGcm::seal(protection_.key, protection_.iv, protection_.associatedData, text));
        EXPECT_EQ(CacheUtil::decode(encoded), text);
    }
}

TEST_F(CacheUtilTest, EmptyTextIsTheTagAlone) {
    const std::string encoded = CacheUtil::encode("");
    EXPECT_EQ(encoded.size(), 24u);  // Base64 of 16 bytes
    EXPECT_EQ(Base64::decode(encoded)->size(), AesGcm::kTagSize);
    EXPECT_TRUE(CacheUtil::setString("email", "").result());
    reopen();
    EXPECT_EQ(CacheUtil::getString("email"), "");
}

struct UnprotectedCase {
    const char* name;
    std::string text;
};

const UnprotectedCase kUnprotected[] = {
    {"not_base64", "plain@example.com"},
    {"base64_shorter_than_a_tag", "YWJjZA=="},
    {"base64_of_wrong_bytes", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    {"empty", ""},
};

class DecodeFailureTest : public StoreTest,
                          public ::testing::WithParamInterface<UnprotectedCase> {};

TEST_P(DecodeFailureTest, GivesTheTextBackUnchanged) {
    const std::string& text = GetParam().text;
    EXPECT_EQ(CacheUtil::decode(text), text);
    // Also through the store: an entry written without protection.
    CacheUtil::prefs().setString(CacheUtil::encode("email"), text);
    EXPECT_EQ(CacheUtil::getString("email"), text);
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeFailureTest, ::testing::ValuesIn(kUnprotected),
                         testsupport::caseName);

TEST_F(CacheUtilTest, DecodeOfNoneIsNone) {
    EXPECT_EQ(CacheUtil::decode(std::nullopt), std::nullopt);
}

TEST_F(CacheUtilTest, DecodedInvalidUtf8IsReplaced) {
    const std::string sealed =
        AesGcm::seal(protection_.key, protection_.iv, protection_.associatedData,
                     "ok\xFF"
                     "end");
    EXPECT_EQ(CacheUtil::decode(Base64::encode(sealed)),
              "ok\xEF\xBF\xBD"
              "end");
}

TEST_F(CacheUtilTest, FileShowsNoNameOrTextButIntegersAndFlagsInClear) {
    CacheUtil::setString("email", "someone@example.com");
    CacheUtil::setInt("DATA_INDEX", 4242);
    CacheUtil::setBool("IS_AUTO_CONNECT", true);
    const std::string raw = rawFile();
    for (const char* secret :
         {"email", "someone", "example.com", "DATA_INDEX", "IS_AUTO_CONNECT"}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    }
    const Json doc = Json::parse(raw);
    EXPECT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc.at(CacheUtil::encode("email")), CacheUtil::encode("someone@example.com"));
    EXPECT_EQ(doc.at(CacheUtil::encode("DATA_INDEX")), 4242);
    EXPECT_EQ(doc.at(CacheUtil::encode("IS_AUTO_CONNECT")), true);
}

TEST_F(CacheUtilTest, NeverWrittenKeysReadAsNoneDefaultOrEmptyList) {
    EXPECT_EQ(CacheUtil::getString("AUTH_DATA"), std::nullopt);
    EXPECT_EQ(CacheUtil::getInt("TIME_SERVER"), std::nullopt);
    EXPECT_FALSE(CacheUtil::getBool("IS_AUTO_CONNECT"));
    EXPECT_TRUE(CacheUtil::getBool("IS_AUTO_CONNECT", true));
    EXPECT_EQ(CacheUtil::getList(), Json::array());
}

TEST_F(CacheUtilTest, WritingTwiceLeavesOneEntry) {
    CacheUtil::setString("email", "a@example.com");
    CacheUtil::setString("email", "b@example.com");
    EXPECT_EQ(CacheUtil::getString("email"), "b@example.com");
    EXPECT_EQ(fileJson().size(), 1u);
}

TEST_F(CacheUtilTest, RemoveDeletesTheEntry) {
    CacheUtil::setString("AUTH_DATA", "token");
    EXPECT_TRUE(CacheUtil::remove("AUTH_DATA").result());
    EXPECT_EQ(CacheUtil::getString("AUTH_DATA"), std::nullopt);
    EXPECT_TRUE(fileJson().empty());
}

TEST_F(CacheUtilTest, AnotherDeploymentsEntriesAreNotFound) {
    CacheUtil::setString("email", "a@example.com");
    CacheUtil::setInt("DNSCustom", 2);
    CacheUtil::setBool("ONBOARDED", true);
    ASSERT_TRUE(CacheUtil::prefs().flush());

    for (int changed = 0; changed < 3; ++changed) {
        TestProtection other = protection_;
        std::string& part = changed == 0   ? other.key
                            : changed == 1 ? other.iv
                                           : other.associatedData;
        part[0] = static_cast<char>(part[0] == 'A' ? 'B' : 'A');
        useProtection(dir_, other, "other.json");
        EXPECT_EQ(CacheUtil::getString("email"), std::nullopt) << changed;
        EXPECT_EQ(CacheUtil::getInt("DNSCustom"), std::nullopt) << changed;
        EXPECT_FALSE(CacheUtil::getBool("ONBOARDED")) << changed;
    }
    useProtection(dir_, protection_);
    EXPECT_EQ(CacheUtil::getString("email"), "a@example.com");
}

TEST_F(CacheUtilTest, ServerListRoundTripsAsOneProtectedText) {
    const Json servers = Json::parse(R"([{"flag":"vn","name":"Hà Nội","data":"vless://x@h:1"}])");
    EXPECT_TRUE(CacheUtil::setList(servers).result());
    reopen();
    EXPECT_EQ(CacheUtil::getList(), servers);
    EXPECT_EQ(rawFile().find("vless"), std::string::npos);
    EXPECT_THROW(CacheUtil::setList(Json::object()), std::invalid_argument);
}

TEST_F(CacheUtilTest, ServerListThatIsNotAnArrayReadsEmpty) {
    for (const char* stored : {"{\"a\":1}", "not json", "42"}) {
        CacheUtil::setString("DATA_LIST", stored);
        EXPECT_EQ(CacheUtil::getList(), Json::array()) << stored;
    }
}

TEST_F(CacheUtilTest, UseBeforeOpenIsAnError) {
    CacheUtil::close();
    EXPECT_FALSE(CacheUtil::isOpen());
    EXPECT_THROW(CacheUtil::getString("email"), std::logic_error);
}

TEST(CacheUtilPaths, DefaultPathIsPreferencesJsonInTheAppDataDirectory) {
    const QString saved = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("OrvelVPN"));
    const std::string path = CacheUtil::defaultPath();
    QCoreApplication::setApplicationName(saved);
    const std::string dataDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    EXPECT_EQ(path.rfind(dataDir, 0), 0u) << path;
    EXPECT_TRUE(path.size() > 26 && path.substr(path.size() - 26) == "/OrvelVPN/preferences.json")
        << path;
}

}  // namespace

#include "store_fixture.h"

#include <QRandomGenerator>

#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "store/cache_util.h"
#include "store/deployment.h"

namespace {
std::string randomText(size_t length) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += kChars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kChars - 1))];
    }
    return out;
}
}  // namespace

TestProtection randomProtection() {
    TestProtection p;
    p.key = randomText(32);
    for (int i = 0; i < 16; ++i) {
        p.iv += static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    p.associatedData = randomText(7);
    return p;
}

void useProtection(const QTemporaryDir& dir, const TestProtection& protection,
                   const std::string& fileName) {
    Json doc = Json::parse(Deployment::builtInText());
    doc["store"] = {{"key", protection.key},
                    {"iv", Base64::encode(protection.iv)},
                    {"associatedData", protection.associatedData}};
    const std::string path = dir.filePath(QString::fromStdString(fileName)).toStdString();
    std::ofstream(path) << doc.dump(2);
    Deployment::useFile(path);
}

void StoreTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    protection_ = randomProtection();
    useProtection(dir_, protection_);
    CacheUtil::open(prefsPath());
}

void StoreTest::TearDown() {
    CacheUtil::close();
}

std::string StoreTest::prefsPath() const {
    return dir_.filePath(QStringLiteral("prefs/preferences.json")).toStdString();
}

std::string StoreTest::rawFile() {
    EXPECT_TRUE(CacheUtil::prefs().flush());
    std::ifstream in(prefsPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Json StoreTest::fileJson() {
    return Json::parse(rawFile());
}

void StoreTest::reopen() {
    CacheUtil::open(prefsPath());
}

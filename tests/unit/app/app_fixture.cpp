#include "app_fixture.h"

#include "core_application.h"
#include "store/cache_util.h"

namespace {

const auto* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplication("app_tests"));

}  // namespace

void AppTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    CacheUtil::open(prefsPath());
}

void AppTest::TearDown() {
    CacheUtil::close();
}

std::string AppTest::prefsPath() const {
    return dir_.filePath(QStringLiteral("preferences.json")).toStdString();
}

void AppTest::reopen() {
    CacheUtil::close();
    CacheUtil::open(prefsPath());
}

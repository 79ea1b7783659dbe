#include "session_fixture.h"

#include "core_application.h"
#include "store/cache_util.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplication("session_tests"));

}  // namespace

void SessionTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
}

void SessionTest::TearDown() {
    CacheUtil::close();
}

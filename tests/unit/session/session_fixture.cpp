#include "session_fixture.h"

#include <QCoreApplication>

#include "core/libcore_desktop_service.h"
#include "store/cache_util.h"

namespace {

class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "session_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
        // ctest runs test programs side by side: their cores take ports the
        // kernel assigns, never the fixed ones, so that no two meet.
        LibcoreDesktopService::setPreferredPorts({0, 0});
    }
    void TearDown() override { delete app_; }

private:
    QCoreApplication* app_ = nullptr;
};

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new CoreApplication);

}  // namespace

void SessionTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
}

void SessionTest::TearDown() {
    CacheUtil::close();
}

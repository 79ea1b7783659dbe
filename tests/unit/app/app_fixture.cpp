#include "app_fixture.h"

#include <QCoreApplication>

#include "core/libcore_desktop_service.h"
#include "store/cache_util.h"

namespace {

class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "app_tests";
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

const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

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

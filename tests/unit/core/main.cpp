#include <gtest/gtest.h>
#include <QCoreApplication>

#include "core/libcore_desktop_service.h"

// The delay probes complete through Qt's event loop, so the tests need an
// application object.
int main(int argc, char** argv) {
    // ctest runs test programs side by side: their cores take ports the
    // kernel assigns, never the fixed ones, so that no two meet.
    LibcoreDesktopService::setPreferredPorts({0, 0});
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

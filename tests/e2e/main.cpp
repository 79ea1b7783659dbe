#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/libcore_desktop_service.h"
#include "peers.h"

// The TLS peers present a certificate from a CA made for this run, and the
// client must verify it like any other: the proxy core's Go runtime takes its
// trust from SSL_CERT_FILE. A Go library loaded into a process reads the
// environment the process started with, not what setenv() wrote later, so
// the program makes the CA and then starts itself again with SSL_CERT_FILE
// pointing at it. The helper programs (the CLI) inherit it.
namespace {

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ORVEL_E2E_PKI") && !listingOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvel-e2e-pki-XXXXXX"));
        try {
            E2e::makeTestPki(dir.path());
        } catch (const std::exception& e) {
            std::cerr << "cannot make the test CA: " << e.what() << '\n';
            return 1;
        }
        dir.setAutoRemove(false);
        const QByteArray path = dir.path().toLocal8Bit();
        ::setenv("ORVEL_E2E_PKI", path.constData(), 1);
        ::setenv("ORVEL_E2E_PKI_OWNED", "1", 1);
        ::setenv("SSL_CERT_FILE", (path + "/ca.pem").constData(), 1);
        ::execv("/proc/self/exe", argv);
        std::cerr << "cannot restart the test program: " << std::strerror(errno) << '\n';
        return 1;
    }

    QCoreApplication app(argc, argv);
    // ctest runs test programs side by side: their cores take ports the
    // kernel assigns, never the fixed ones, so that no two meet.
    LibcoreDesktopService::setPreferredPorts({0, 0});
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (const char* owned = std::getenv("ORVEL_E2E_PKI_OWNED");
        owned && std::strcmp(owned, "1") == 0)
        QDir(QString::fromLocal8Bit(std::getenv("ORVEL_E2E_PKI"))).removeRecursively();
    return result;
}

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "platform/linux/linux_system_proxy.h"
#include "platform/linux/linux_tun_controller.h"
#include "platform/system_proxy.h"
#include "platform/tun_controller.h"
#include "platform/windows/windows_admin_helper.h"
#include "platform/windows/windows_system_proxy.h"

Q_LOGGING_CATEGORY(lcPlatform, "orvel.platform")

TunPaths TunPaths::forThisProcess() {
    return TunPaths{QCoreApplication::applicationDirPath(),
                    QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                    QDir::tempPath(), QCoreApplication::applicationFilePath()};
}

std::unique_ptr<SystemProxy> SystemProxy::createForThisSystem(CommandRunner& runner) {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsSystemProxy>(runner);
#else
    return LinuxDesktopProxy::create(runner, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
#endif
}

std::unique_ptr<SystemProxy> SystemProxy::createForRecovery(CommandRunner& runner,
                                                            SystemProxyBackend recorded) {
#ifdef Q_OS_WIN
    Q_UNUSED(recorded);
    return std::make_unique<WindowsSystemProxy>(runner);
#else
    return LinuxDesktopProxy::createForRecovery(runner, recorded,
                                                qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
#endif
}

std::unique_ptr<TunController> TunController::createForThisSystem(CommandRunner& runner) {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsAdminHelper>(runner, TunPaths::forThisProcess());
#else
    return std::make_unique<LinuxTunController>(runner, TunPaths::forThisProcess());
#endif
}

// TUN mode: administrator rights, the restart with elevation, and starting and
// stopping the tunnel program that hands the machine's traffic to the core.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CommandRunner;

class TunController {
public:
    virtual ~TunController() = default;
    virtual QCoro::Task<bool> isRunningAsAdmin() = 0;
    // False when no elevated copy was started; on success the process ends.
    virtual QCoro::Task<bool> restartAsAdmin() = 0;
    // False only without administrator rights. Throws when a file cannot be
    // written or a program cannot be started.
    virtual QCoro::Task<bool> startTun(QString socksUrl, QStringList bypassIps) = 0;
    virtual QCoro::Task<void> stopTun(QStringList bypassIps) = 0;
    // Name of the interface of the default route with the lowest metric,
    // other than the tunnel; empty when there is none.
    virtual QCoro::Task<QString> physicalInterface() = 0;

    static std::unique_ptr<TunController> createForThisSystem(CommandRunner& runner);
};

// Where the TUN files live; tests point these at temporary folders.
struct TunPaths {
    QString executableDir;   // directory of the running executable
    QString cacheDir;        // the per-user application cache directory
    QString tempDir;         // the system temporary directory
    QString executablePath;  // the running executable itself

    static TunPaths forThisProcess();
};

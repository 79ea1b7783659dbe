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

    // Windows gains the rights by starting an elevated copy of the client,
    // which ends this one. Elsewhere restartAsAdmin() only obtains the
    // authorisation to run the tunnel, and the connection goes on.
    virtual bool restartsToElevate() const { return true; }
    // Drop everything that would leave outside the tunnel while it is up
    // (and after a crash, until healed). Not every system has it.
    virtual void setKillSwitch(bool on) { (void)on; }
    // Called when the tunnel ends on its own while it was up (never for a
    // stop asked for), with the reason.
    using LostHandler = std::function<void(const QString&)>;
    virtual void setLostHandler(LostHandler handler) { (void)handler; }
    // Removes what a tunnel of an earlier run left after a crash (routes,
    // kill switch). True when nothing is left to remove.
    virtual QCoro::Task<bool> removeLeftovers() { co_return true; }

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

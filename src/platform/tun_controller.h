// TUN mode: administrator rights, the restart with elevation, and starting and
// stopping the tunnel program that hands the machine's traffic to the core.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/bypass_target.h"

class CommandRunner;

// What checking the kill switch's block came to.
enum class BlockCheck {
    kept,    // it was in place
    placed,  // it was missing and has been put back
    busy,    // a tunnel is running (it holds the lock): nothing was touched
    failed,  // refused or failed: whether anything is blocked is not known
};

// The tunnel program refused because another tunnel holds its lock: nothing
// was changed, and nothing of this start is to be undone.
class TunnelBusyError : public std::runtime_error {
public:
    TunnelBusyError() : std::runtime_error("another tunnel is already running") {}
};

// What a clean-up of an earlier tunnel's leftovers came to.
enum class TunCleanup {
    clean,   // nothing is left (or only the block, when it was asked to stay)
    busy,    // a tunnel is running (it holds the lock): nothing was touched
    failed,  // refused or failed: what was left may still be there
};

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
    // The exact ways out (address, protocol, port) the next block and start
    // let past the tunnel, where the system can be that exact; elsewhere the
    // addresses given to startTun get routes of their own.
    virtual void setBypassTargets(QList<BypassTarget> targets) { (void)targets; }
    // Drop everything that would leave outside the tunnel while it is up
    // (and after a crash, until healed). Not every system has it.
    virtual void setKillSwitch(bool on) { (void)on; }
    // Called when the tunnel ends on its own while it was up (never for a
    // stop asked for), with the reason.
    using LostHandler = std::function<void(const QString&)>;
    virtual void setLostHandler(LostHandler handler) { (void)handler; }
    // Removes what a tunnel of an earlier run left after a crash (routes,
    // resolver and, unless keepBlock, the kill switch's block).
    virtual QCoro::Task<TunCleanup> removeLeftovers(bool keepBlock = false) {
        (void)keepBlock;
        co_return TunCleanup::clean;
    }
    // Puts only the kill switch's block in place (everything dropped but the
    // servers' bypass addresses), before anything else of a connection
    // starts. Throws TunnelBusyError, or runtime_error with the reason.
    virtual QCoro::Task<void> block(QStringList bypassIps) {
        (void)bypassIps;
        co_return;
    }
    // Looks for the kill switch's block and puts it back when it is missing
    // (all traffic dropped, no bypass): a block is only reported once it is
    // known to be in place.
    virtual QCoro::Task<BlockCheck> ensureBlock() { co_return BlockCheck::failed; }
    // The connection was lost (the tunnel or the core ended on its own):
    // ends the tunnel if it still runs and removes its routes and resolver.
    // keepBlock leaves the kill switch's block in place and marks it so in
    // the store. False when the clean-up failed (the mark stays).
    virtual QCoro::Task<bool> abandonTun(bool keepBlock) {
        (void)keepBlock;
        co_return true;
    }
    // The resolver addresses the tunnel hands the system; a server there
    // would take the machine's DNS past the tunnel.
    virtual QStringList tunnelDns() const { return {QStringLiteral("8.8.8.8")}; }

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

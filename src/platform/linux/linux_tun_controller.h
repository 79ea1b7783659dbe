// TUN mode on Linux. The tunnel program beside the client (VeerTun) serves a
// TUN device from the core's SOCKS5 inbound and sets the routes, the
// resolver and the kill switch itself; only it runs with the rights, never
// the client. It is started directly when this process has them (root or
// CAP_NET_ADMIN), otherwise through pkexec. It says "READY <device>" once
// everything is in place, takes "stop" on its standard input, and tears
// down on its own when that input closes (the client died).
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/command_runner.h"
#include "platform/tun_controller.h"

class QProcess;

namespace LinuxTunTexts {
struct DefaultRoute {
    QString gateway;
    QString device;
};
// The default route with the lowest metric that is not the tunnel, from the
// output of `ip -4 route show default`.
std::optional<DefaultRoute> pickDefaultRoute(const QString& ipRouteOutput);
QString tunExecutablePath(const TunPaths& paths);
QString yamlPath(const TunPaths& paths);

// How the tunnel program gets its rights.
enum class TunRights {
    direct,  // this process is root or holds CAP_NET_ADMIN
    pkexec,  // through pkexec (polkit asks the user)
    none,
};
// Whether the CapEff line of /proc/<pid>/status holds CAP_NET_ADMIN.
bool hasNetAdmin(const QString& procStatus);
QStringList tunnelArguments(const QString& yamlPath, const QStringList& bypassIps, bool killSwitch);
// The one-shot modes: the clean-up (keeping the kill switch's block or not)
// and the block alone.
QStringList cleanupArguments(bool keepBlock);
QStringList blockArguments(const QStringList& bypassIps);
// What the block's answer says: "BLOCKED placed" when the table was missing,
// "BLOCKED kept" (or a bare "BLOCKED") when it was there.
BlockCheck blockAnswer(int exitCode, const QString& output);
// Whether the tunnel program refused because another tunnel holds its lock
// (it answers "BUSY ..." and exits with 3).
bool isBusyAnswer(int exitCode, const QString& output);
// The tunnel program with these arguments, as started with these rights.
Command tunnelCommand(const QString& executable, const QStringList& arguments, TunRights rights);
}  // namespace LinuxTunTexts

class LinuxTunController : public TunController {
public:
    using UidFunction = std::function<unsigned()>;
    using RightsFunction = std::function<LinuxTunTexts::TunRights()>;
    LinuxTunController(CommandRunner& runner, TunPaths paths, UidFunction effectiveUid = nullptr);
    ~LinuxTunController() override;

    QCoro::Task<bool> isRunningAsAdmin() override;
    // Asks polkit once for the right to run the tunnel program (pkexec);
    // the client keeps running.
    QCoro::Task<bool> restartAsAdmin() override;
    QCoro::Task<bool> startTun(QString socksUrl, QStringList bypassIps) override;
    QCoro::Task<void> stopTun(QStringList bypassIps) override;
    QCoro::Task<QString> physicalInterface() override;
    bool restartsToElevate() const override { return false; }
    void setKillSwitch(bool on) override { killSwitch_ = on; }
    void setBypassTargets(QList<BypassTarget> targets) override { targets_ = std::move(targets); }
    void setLostHandler(LostHandler handler) override { lost_ = std::move(handler); }
    QCoro::Task<TunCleanup> removeLeftovers(bool keepBlock = false) override;
    QCoro::Task<void> block(QStringList bypassIps) override;
    QCoro::Task<BlockCheck> ensureBlock() override;
    QCoro::Task<bool> abandonTun(bool keepBlock) override;

    // Tests: how rights are found, and how long the tunnel may take to come
    // up (the default allows for a password prompt).
    void setRightsFunction(RightsFunction rights) { rightsOf_ = std::move(rights); }
    void setReadyTimeout(std::chrono::milliseconds timeout) { readyTimeout_ = timeout; }
    // The running tunnel program says ALIVE this often; this many missed in a
    // row (it was stopped, or hangs) is a lost connection.
    void setHeartbeat(std::chrono::milliseconds interval, int misses) {
        heartbeatInterval_ = interval;
        heartbeatMisses_ = misses;
    }

    LinuxTunTexts::TunRights rights() const;

private:
    QCoro::Task<std::optional<LinuxTunTexts::DefaultRoute>> defaultRoute();
    QCoro::Task<QString> waitUntilReady(QProcess* process);
    // Asks the tunnel to stop and waits this long before ending it; without
    // sayStop only its input is closed, and it keeps the kill switch's block.
    QCoro::Task<bool> endTunnel(int graceMs = 8000, bool sayStop = true);
    // The tunnel program in a one-shot mode, with the rights.
    QCoro::Task<CommandResult> runOnce(QStringList arguments);
    void onTunnelEnded();
    void watchHeartbeat(QProcess* running);
    // The --bypass values: the exact targets when they were given, else
    // the bare addresses (every protocol and port).
    QStringList bypassValues(const QStringList& addresses) const;

    CommandRunner& runner_;
    TunPaths paths_;
    UidFunction euid_;
    RightsFunction rightsOf_;
    std::unique_ptr<QProcess> tunnel_;
    LostHandler lost_;
    QList<BypassTarget> targets_;
    bool killSwitch_ = false;
    bool authorised_ = false;
    bool stopping_ = false;
    bool unresponsive_ = false;  // its heartbeat stopped
    std::chrono::milliseconds readyTimeout_{0};
    std::chrono::milliseconds heartbeatInterval_{2000};
    int heartbeatMisses_ = 3;
};

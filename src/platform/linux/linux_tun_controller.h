// TUN mode on Linux: the tunnel program beside the client serves a "wintun"
// TUN device from the core's SOCKS5 inbound; routes are set with iproute2.
// Needs effective uid 0; the restart with elevation goes through pkexec.
#pragma once

#include <functional>
#include <optional>

#include "platform/command_runner.h"
#include "platform/tun_controller.h"

namespace LinuxTunTexts {
struct DefaultRoute {
    QString gateway;
    QString device;
};
// The default route with the lowest metric that is not the tunnel, from the
// output of `ip -4 route show default`.
std::optional<DefaultRoute> pickDefaultRoute(const QString& ipRouteOutput);
std::vector<Command> addRouteCommands(const QString& gateway, const QStringList& bypassIps);
std::vector<Command> deleteRouteCommands(const QStringList& bypassIps);
QString tunExecutablePath(const TunPaths& paths);
QString yamlPath(const TunPaths& paths);
}  // namespace LinuxTunTexts

class LinuxTunController : public TunController {
public:
    using ExitFunction = std::function<void(int)>;
    using UidFunction = std::function<unsigned()>;
    LinuxTunController(CommandRunner& runner, TunPaths paths, UidFunction effectiveUid = nullptr,
                       ExitFunction exitProcess = nullptr);
    QCoro::Task<bool> isRunningAsAdmin() override;
    QCoro::Task<bool> restartAsAdmin() override;
    QCoro::Task<bool> startTun(QString socksUrl, QStringList bypassIps) override;
    QCoro::Task<void> stopTun(QStringList bypassIps) override;
    QCoro::Task<QString> physicalInterface() override;

private:
    QCoro::Task<std::optional<LinuxTunTexts::DefaultRoute>> defaultRoute();
    QCoro::Task<void> runLogged(std::vector<Command> commands);

    CommandRunner& runner_;
    TunPaths paths_;
    UidFunction euid_;
    ExitFunction exit_;
};

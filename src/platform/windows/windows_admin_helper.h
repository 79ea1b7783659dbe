// TUN mode on Windows: the wintun adapter served by VeerTun.exe, configured
// and routed by a generated command script that needs administrator rights.
#pragma once

#include <utility>

#include "platform/command_runner.h"
#include "platform/tun_controller.h"

namespace WindowsTunTexts {
// The split default routes, then the tunnel's own network.
const QStringList& routeList();
// Address and port of the local SOCKS5 inbound from its URL.
std::pair<QString, QString> socksAddress(const QString& socksUrl);
QString tunYaml(const QString& socksUrl);
QString startScript(const QString& tunExe, const QString& yamlPath, const QString& gateway, const QStringList& bypassIps);
QString stopScript(const QStringList& bypassIps);
Command netSession();
Command restartElevated(const QString& executablePath);
Command defaultGatewayQuery();
Command physicalInterfaceQuery();
Command launchScript(const QString& scriptPath);
QString tunExecutablePath(const TunPaths& paths);
QString yamlPath(const TunPaths& paths);
QString scriptPath(const TunPaths& paths);
}  // namespace WindowsTunTexts

class WindowsAdminHelper : public TunController {
public:
    using ExitFunction = std::function<void(int)>;
    WindowsAdminHelper(CommandRunner& runner, TunPaths paths, ExitFunction exitProcess = nullptr);
    QCoro::Task<bool> isRunningAsAdmin() override;
    QCoro::Task<bool> restartAsAdmin() override;
    QCoro::Task<bool> startTun(QString socksUrl, QStringList bypassIps) override;
    QCoro::Task<void> stopTun(QStringList bypassIps) override;
    QCoro::Task<QString> physicalInterface() override;

private:
    CommandRunner& runner_;
    TunPaths paths_;
    ExitFunction exit_;
};

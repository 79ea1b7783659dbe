// TUN mode on Windows: the wintun adapter served by VeerTun.exe, configured
// and routed by a generated command script that needs administrator rights.
#pragma once

#include "platform/command_runner.h"
#include "platform/tun_controller.h"

namespace WindowsTunTexts {
// The split default routes, then the tunnel's own network.
const QStringList& routeList();
QString startScript(const QString& tunExe, const QString& yamlPath, const QString& gateway,
                    const QStringList& bypassIps);
QString stopScript(const QStringList& bypassIps);
Command netSession();
Command restartElevated(const QString& executablePath);
Command defaultGatewayQuery();
Command physicalInterfaceQuery();
Command launchScript(const QString& scriptPath);
QString tunExecutablePath(const TunPaths& paths);
QString yamlPath(const TunPaths& paths);
// The batch file's path inside the helper's private script folder.
QString scriptPath(const QString& scriptDir);
// Text for inside a PowerShell double-quoted string: the backtick, "$" and
// '"' get a backtick; anything else (every ordinary path) stays as it is.
QString powershellEscaped(const QString& text);
// Text for a batch file line: "%" doubled, so that no variable expands.
QString batchEscaped(const QString& text);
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

    // Where the scripts go: a folder made for this helper under the
    // temporary directory, with an unpredictable name and open to this
    // user only, so that nobody can place or swap a script there. It is
    // kept after the helper goes: a stop script may still be running.
    QString scriptPath();

private:
    CommandRunner& runner_;
    TunPaths paths_;
    ExitFunction exit_;
    QString scriptDir_;
};

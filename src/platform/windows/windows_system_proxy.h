// Windows system proxy: the per-user Internet Settings (reg), the WinHTTP
// proxy (netsh) and the proxy environment variables (powershell).
#pragma once

#include <vector>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace WindowsProxyCommands {
// "http=H:P;https=H:P;socks=SH:SP", or "" when either URL is empty or unreadable.
QString proxyText(const QString& httpUrl, const QString& socksUrl);
// The 18 statements that remove the proxy variables in every scope.
QString clearEnvironmentScript();
// Every process setWindowsSystemProxy runs, in order.
std::vector<Command> commands(const QString& httpUrl, const QString& socksUrl);
}  // namespace WindowsProxyCommands

class WindowsSystemProxy : public SystemProxy {
public:
    explicit WindowsSystemProxy(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;

private:
    CommandRunner& runner_;
};

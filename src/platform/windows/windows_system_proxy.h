// Windows system proxy: the per-user Internet Settings (reg), the WinHTTP
// proxy (netsh) and the proxy environment variables (powershell).
#pragma once

#include <optional>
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
// "reg query <Internet Settings> /v ProxyEnable", then the same for
// ProxyServer: what read() runs, in order.
std::vector<Command> readCommands();
// The data of value `name` in a "reg query" output, as reg prints it
// ("0x1" for a REG_DWORD); none when the output has no such value.
std::optional<QString> regValueData(const QByteArray& output, const QString& name);
// The reading from the two queries' results (a failed query means the
// value does not exist).
SystemProxyReading readingFrom(const CommandResult& proxyEnable, const CommandResult& proxyServer);
}  // namespace WindowsProxyCommands

class WindowsSystemProxy : public SystemProxy {
public:
    explicit WindowsSystemProxy(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<SystemProxyReading> read() override;
    SystemProxyBackend backend() const override { return SystemProxyBackend::windows; }

private:
    CommandRunner& runner_;
};

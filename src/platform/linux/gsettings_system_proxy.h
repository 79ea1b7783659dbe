// Linux desktops (GNOME and those that follow its settings): the proxy is
// set through gsettings' org.gnome.system.proxy schema.
#pragma once

#include <vector>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace GsettingsProxyCommands {
std::vector<Command> setCommands(const QString& httpUrl, const QString& socksUrl);
std::vector<Command> clearCommands();
// "gsettings list-keys org.gnome.system.proxy": fails when the desktop has
// no proxy schema.
Command probeCommand();
// The gets read() runs after the probe, in order: mode, http host and port,
// socks host and port.
std::vector<Command> readCommands();
// One "gsettings get" output ("'manual'\n", "10810\n") as plain text.
QString valueText(const QByteArray& output);
// The reading from the outputs of readCommands(), in the same order.
SystemProxyReading readingFrom(const std::vector<QByteArray>& outputs);
}  // namespace GsettingsProxyCommands

class GsettingsSystemProxy : public SystemProxy {
public:
    explicit GsettingsSystemProxy(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<SystemProxyReading> read() override;

private:
    QCoro::Task<void> ensureAvailable();
    // Runs the commands in order; their outputs. Throws at the first failure.
    QCoro::Task<std::vector<QByteArray>> runAll(std::vector<Command> commands);
    CommandRunner& runner_;
};

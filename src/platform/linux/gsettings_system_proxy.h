// Linux desktops (GNOME and those that follow its settings): the proxy is
// set through gsettings' org.gnome.system.proxy schema.
#pragma once

#include <vector>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace GsettingsProxyCommands {
std::vector<Command> setCommands(const QString& httpUrl, const QString& socksUrl);
std::vector<Command> clearCommands();
}  // namespace GsettingsProxyCommands

class GsettingsSystemProxy : public SystemProxy {
public:
    explicit GsettingsSystemProxy(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;

private:
    QCoro::Task<void> ensureAvailable();
    QCoro::Task<void> runAll(std::vector<Command> commands);
    CommandRunner& runner_;
};

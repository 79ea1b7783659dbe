// Linux desktops (GNOME and those that follow its settings): the proxy is
// set through gsettings' org.gnome.system.proxy schema.
#pragma once

#include <optional>
#include <vector>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace GsettingsProxyCommands {
// The hosts that must never go through the local proxy.
const QStringList& ourIgnoredHosts();
// ignoreHosts: the GVariant text written to ignore-hosts (ours alone when
// empty).
std::vector<Command> setCommands(const QString& httpUrl, const QString& socksUrl,
                                 const QString& ignoreHosts = QString());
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

// ignore-hosts as "gsettings get" prints it ("['localhost', '::1']",
// "@as []"): its entries, or none when the text is no string array.
std::optional<QStringList> parseStringArray(const QString& text);
// A string array in GVariant text form.
QString stringArrayText(const QStringList& entries);
// The user's list with ours appended where missing (the user's order kept);
// ours alone when the user's text cannot be read.
QString mergedIgnoreHosts(const QString& userText);
Command ignoreHostsGet();
Command ignoreHostsSet(const QString& text);
}  // namespace GsettingsProxyCommands

// While the proxy is set, ignore-hosts holds the user's own exceptions with
// ours merged in; the user's text is kept in the settings store (in memory
// when no store is open) and written back as it was on clear(), unless the
// user changed the list meanwhile. The start-up recovery clears through
// clear(), so a killed client's change is undone the same way.
class GsettingsSystemProxy : public SystemProxy {
public:
    explicit GsettingsSystemProxy(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<SystemProxyReading> read() override;
    SystemProxyBackend backend() const override { return SystemProxyBackend::gnome; }

private:
    QCoro::Task<void> ensureAvailable();
    // Runs the commands in order; their outputs. Throws at the first failure.
    QCoro::Task<std::vector<QByteArray>> runAll(std::vector<Command> commands);
    QCoro::Task<QString> currentIgnoreHosts();
    std::optional<QString> savedUserIgnoreHosts() const;
    QCoro::Task<void> saveUserIgnoreHosts(QString text);
    QCoro::Task<void> dropUserIgnoreHosts();
    CommandRunner& runner_;
    std::optional<QString> unstoredUserIgnoreHosts_;  // while no store is open
};

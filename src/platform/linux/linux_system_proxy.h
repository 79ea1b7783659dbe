// Picks the system proxy backend from the desktop the session runs
// (XDG_CURRENT_DESKTOP): KDE Plasma's kioslaverc, GNOME's gsettings, or
// none, with an error that names the desktops we support.
#pragma once

#include <QString>
#include <memory>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace LinuxDesktopProxy {

enum class Kind {
    gnome,        // GNOME and the desktops that follow its proxy settings
    kde,          // KDE Plasma
    unsupported,  // a named desktop with neither
};

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "KDE",
// "X-Cinnamon"). An empty one (no desktop session named, e.g. over ssh)
// counts as GNOME: whether gsettings has the proxy schema decides.
Kind kindOf(const QString& currentDesktop);

// "GNOME (and Unity, Cinnamon, Budgie, Pantheon) and KDE Plasma"
QString supportedDesktops();

std::unique_ptr<SystemProxy> create(CommandRunner& runner, const QString& currentDesktop);

// The backend whose change a previous run left: GNOME's or KDE's as
// recorded, whatever desktop this session runs. Without a record (a mark of
// an earlier version), the backend whose kept settings are in the store;
// without those, this desktop's. The store must be open.
std::unique_ptr<SystemProxy> createForRecovery(CommandRunner& runner, SystemProxyBackend recorded,
                                               const QString& currentDesktop);

}  // namespace LinuxDesktopProxy

// A desktop whose proxy setting we cannot change: setting and clearing
// fail with a clear error, and there is nothing to read.
class UnsupportedDesktopProxy : public SystemProxy {
public:
    explicit UnsupportedDesktopProxy(QString desktop) : desktop_(std::move(desktop)) {}
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<SystemProxyReading> read() override;

private:
    [[noreturn]] void fail() const;
    QString desktop_;
};

#include "platform/linux/linux_system_proxy.h"

#include <QLoggingCategory>
#include <QStringList>
#include <stdexcept>

#include "platform/linux/gsettings_system_proxy.h"
#include "platform/linux/kde_system_proxy.h"
#include "store/cache_util.h"
#include "store/settings.h"

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace LinuxDesktopProxy {

Kind kindOf(const QString& currentDesktop) {
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (names.isEmpty()) return Kind::gnome;
    auto named = [&names](const char* name) {
        for (const QString& entry : names) {
            if (entry.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    if (named("KDE")) return Kind::kde;
    for (const char* name : {"GNOME", "GNOME-Flashback", "GNOME-Classic", "Unity", "X-Cinnamon",
                             "Cinnamon", "Budgie", "Pantheon"}) {
        if (named(name)) return Kind::gnome;
    }
    return Kind::unsupported;
}

QString supportedDesktops() {
    return QStringLiteral("GNOME (and Unity, Cinnamon, Budgie, Pantheon) and KDE Plasma");
}

std::unique_ptr<SystemProxy> create(CommandRunner& runner, const QString& currentDesktop) {
    switch (kindOf(currentDesktop)) {
        case Kind::kde: return std::make_unique<KdeSystemProxy>(runner);
        case Kind::gnome: return std::make_unique<GsettingsSystemProxy>(runner);
        case Kind::unsupported: break;
    }
    return std::make_unique<UnsupportedDesktopProxy>(currentDesktop);
}

std::unique_ptr<SystemProxy> createForRecovery(CommandRunner& runner, SystemProxyBackend recorded,
                                               const QString& currentDesktop) {
    if (recorded == SystemProxyBackend::unknown && CacheUtil::isOpen()) {
        // Each backend keeps the user's settings from before its first
        // write until it gives them back. With both kept (one left over by
        // an earlier recovery that found the setting changed), this
        // desktop's decides.
        const bool kde = Utils::getSystemProxyKdeSaved().has_value();
        const bool gnome = Utils::getSystemProxyUserIgnoreHosts().has_value();
        if (kde != gnome) recorded = kde ? SystemProxyBackend::kde : SystemProxyBackend::gnome;
    }
    switch (recorded) {
        case SystemProxyBackend::kde: return std::make_unique<KdeSystemProxy>(runner);
        case SystemProxyBackend::gnome: return std::make_unique<GsettingsSystemProxy>(runner);
        case SystemProxyBackend::windows:
        case SystemProxyBackend::unknown: break;
    }
    return create(runner, currentDesktop);
}

}  // namespace LinuxDesktopProxy

void UnsupportedDesktopProxy::fail() const {
    qCWarning(lcPlatform).noquote()
        << QStringLiteral(
               "System proxy: this desktop (%1) has no proxy setting this client can "
               "change; the system proxy was not changed")
               .arg(desktop_);
    throw std::runtime_error("system proxy unavailable: this desktop (" + desktop_.toStdString() +
                             ") is not supported; supported desktops: " +
                             LinuxDesktopProxy::supportedDesktops().toStdString());
}

QCoro::Task<void> UnsupportedDesktopProxy::set(QString, QString) {
    fail();
    co_return;
}

QCoro::Task<void> UnsupportedDesktopProxy::clear() {
    fail();
    co_return;
}

QCoro::Task<SystemProxyReading> UnsupportedDesktopProxy::read() {
    SystemProxyReading none;
    none.mode = SystemProxyReading::Mode::unavailable;
    co_return none;
}

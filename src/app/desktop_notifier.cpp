#include "app/desktop_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include "app/log.h"
#include "session/connection_hub.h"
#include "store/settings.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void DesktopNotifier::setConnectionHub(ConnectionHub* hub) {
    if (hub_) disconnect(hub_, nullptr, this, nullptr);
    hub_ = hub;
    if (!hub_) return;
    lastState_ = hub_->lastStatus().state;
    connect(hub_, &ConnectionHub::statusChanged, this, &DesktopNotifier::onStatus);
    connect(hub_, &ConnectionHub::tunnelLost, this,
            [this](const QString&, bool blocked) { onTunnelLost(blocked); });
}

void DesktopNotifier::onStatus() {
    const ConnectionState now = hub_ ? hub_->lastStatus().state : ConnectionState::disconnected;
    const ConnectionState before = lastState_;
    lastState_ = now;
    if (now != ConnectionState::connected || before == ConnectionState::connected) return;
    // Connected from a visible window: the user just did it and sees it.
    if (window_ && window_->isVisible()) return;
    notify(tr("Đã kết nối"), tr("OrvelVPN đã kết nối tự động."));
}

void DesktopNotifier::onTunnelLost(bool blocked) {
    notify(tr("Mất kết nối"),
           blocked ? tr("Kết nối VPN đã mất. Kill Switch đang chặn lưu lượng cho đến khi bạn kết "
                        "nối lại.")
                   : tr("Kết nối VPN đã mất. Lưu lượng không còn đi qua VPN."));
}

bool DesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!Utils::getShowNotifications()) return false;
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(kService).value()) {
        if (!unavailableLogged_) {
            unavailableLogged_ = true;
            qCInfo(lcApp) << "no desktop notification service on the session bus; "
                             "notifications are not shown";
        }
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    call << QStringLiteral("OrvelVPN") << uint(0) << QStringLiteral("orvelvpn") << summary << body
         << QStringList() << QVariantMap() << int(-1);
    bus_.asyncCall(call);
    return true;
}

// Desktop notifications (org.freedesktop.Notifications on the session bus)
// for what happens to the connection without the user asking in a visible
// window: connected while the window is hidden (an automatic connection at
// a hidden start, a reconnect from the tray), and a connection lost, with
// whether traffic is blocked. Never a server's address or a secret: the
// texts are fixed. Turned off by the notifications setting. A desktop
// without the service costs one log line.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include "core/v2ray_status.h"

class ConnectionHub;

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    void setConnectionHub(ConnectionHub* hub);
    // The window whose visibility decides whether a new connection is told.
    void setWindow(QWindow* window) { window_ = window; }

    // Sends one notification unless they are turned off; false when not sent.
    bool notify(const QString& summary, const QString& body);

private:
    void onStatus();
    void onTunnelLost(bool blocked);

    QDBusConnection bus_;
    QPointer<ConnectionHub> hub_;
    QPointer<QWindow> window_;
    ConnectionState lastState_ = ConnectionState::disconnected;
    bool unavailableLogged_ = false;
};

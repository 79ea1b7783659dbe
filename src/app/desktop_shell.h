// The window's place on the desktop: the tray icon's state and actions, and
// what closing the window does. While a connection is up and the desktop
// has a system tray, closing the window only hides it (the connection stays
// up; the first time, the user is told so once and for all); otherwise
// closing quits as it always did. The tray's QML only shows these
// properties and calls these actions.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWindow>

#include "core/v2ray_status.h"

class ConnectionHub;
class HomeController;
class QQmlEngine;
class QJSEngine;

class DesktopShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The program's window (Main.qml sets itself).
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // The desktop shows tray icons (the tray icon's own `available`).
    Q_PROPERTY(
        bool trayAvailable READ trayAvailable WRITE setTrayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    // "connected", "connecting", "disconnecting" or "disconnected".
    Q_PROPERTY(QString connectionState READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY stateChanged)
    Q_PROPERTY(QUrl iconSource READ iconSource NOTIFY stateChanged)
    // The connect/disconnect menu entry.
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY stateChanged)
    Q_PROPERTY(bool canToggle READ canToggle NOTIFY stateChanged)
    // The window is hidden to the tray now.
    Q_PROPERTY(bool hiddenToTray READ hiddenToTray NOTIFY hiddenToTrayChanged)

public:
    // No default: the QML engine (Qt 6.4) would make its own instead of
    // asking create() for the window's.
    explicit DesktopShell(QObject* parent);
    ~DesktopShell() override;

    static DesktopShell* create(QQmlEngine* engine, QJSEngine*);

    // The running connection the tray shows and toggles (none: the tray
    // shows "not connected" and toggles nothing).
    void setConnectionHub(ConnectionHub* hub);

    QWindow* window() const { return window_.data(); }
    void setWindow(QWindow* window);
    bool trayAvailable() const { return trayAvailable_; }
    void setTrayAvailable(bool available);

    ConnectionState state() const;
    bool connected() const { return state() == ConnectionState::connected; }
    QString stateName() const;
    QString tooltip() const;
    QUrl iconSource() const;
    QString toggleText() const;
    bool canToggle() const;
    bool hiddenToTray() const { return hiddenToTray_; }

    // Closing the window now hides it instead of quitting.
    bool closeHidesWindow() const { return trayAvailable_ && connected(); }

    // The tray menu: connect or disconnect (through the home screen when
    // it is there), bring the window up, quit (main() then stops the
    // connection).
    Q_INVOKABLE void toggleConnection();
    Q_INVOKABLE void showWindow();
    // A start without the window: it stays hidden, reachable from the tray,
    // when the desktop shows tray icons; else it shows (and the log says
    // why).
    void startHidden();
    Q_INVOKABLE void quit();

    // The hint given the first time the window hides to the tray.
    static QString trayHintText();

Q_SIGNALS:
    void windowChanged();
    void trayAvailableChanged();
    void stateChanged();
    void hiddenToTrayChanged();
    // For the tray icon's own notification: the window that would show a
    // toast has just gone.
    void trayMessageRequested(const QString& title, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideToTray();
    void setHiddenToTray(bool hidden);
    void followHub();
    // The home screen attached to the hub now, if any.
    HomeController* screen() const;

    QPointer<ConnectionHub> hub_;
    QPointer<QWindow> window_;
    bool trayAvailable_ = false;
    bool hiddenToTray_ = false;
    ConnectionState lastState_ = ConnectionState::disconnected;
    bool lastCanToggle_ = false;
    bool lastBlocked_ = false;
};

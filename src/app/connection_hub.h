// The one desktop VPN service of the process: it outlives the home screen (a
// running connection stays up when the screen goes) and reports to the home
// screen that is shown now.
#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"

class HomeController;

// What the hub tells those who follow it without being the home screen (the
// tray): both on the interface thread.
class ConnectionHubEvents : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // A status report came in (also every traffic poll while connected), or
    // the connection was shut down.
    void statusChanged();
    // A home screen attached or went.
    void screenChanged();
    // The kill switch's block after a lost connection came or went.
    void trafficBlockedChanged();
};

class ConnectionHub {
public:
    static ConnectionHub& instance();

    LibcoreDesktopService& service();
    // The screen that receives the service's log lines and status events.
    void attach(HomeController* screen);
    void detach(HomeController* screen);
    // The home screen attached now, if any.
    HomeController* screen() const;
    // The last status the service reported (disconnected before any).
    const V2RayStatus& lastStatus() const { return lastStatus_; }
    // The service's status callback: kept as lastStatus, passed to the
    // screen and announced.
    void reportStatus(const V2rayStatus& status);
    ConnectionHubEvents* events() { return &events_; }

    // TUN mode ended without being asked to. With `blocked` the kill switch's
    // block stays (nothing leaves outside the tunnel) until the user
    // reconnects or removes it; without, an error toast says the connection
    // is gone.
    void reportTunnelLost(const QString& reason, bool blocked);
    // A lost connection left the block (now or in an earlier run).
    bool trafficBlocked() const { return trafficBlocked_; }
    // Asks the service again (a home screen opening after the service was
    // made reads the store's mark afresh).
    void refreshTrafficBlocked();
    // Removes the block, routes and resolver a lost connection left; false
    // when they could not be removed (the block stays).
    QCoro::Task<bool> removeBlock();
    // Tests: what removes the block instead of the service.
    void setBlockRemover(std::function<QCoro::Task<bool>()> remover) {
        blockRemover_ = std::move(remover);
    }
    // Stops a running connection (the window is closing).
    void shutdown();

private:
    ConnectionHub() = default;
    void setTrafficBlocked(bool blocked);

    std::unique_ptr<LibcoreDesktopService> service_;
    QPointer<HomeController> screen_;
    V2RayStatus lastStatus_;
    ConnectionHubEvents events_;
    bool trafficBlocked_ = false;
    std::function<QCoro::Task<bool>()> blockRemover_;
};

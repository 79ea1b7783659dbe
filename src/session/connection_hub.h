// The running connection: the one desktop VPN service of the process, its
// last status and the kill switch's block after a lost tunnel, and its stop.
// The window and the command line both watch a connection through it: it
// outlives the screens (a connection stays up when the home screen goes) and
// tells whoever follows it through its signals, on the interface thread.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"

class ConnectionHub : public QObject {
    Q_OBJECT

public:
    explicit ConnectionHub(QObject* parent = nullptr);
    ~ConnectionHub() override;

    // Made on first use (the core's library must be loadable by then).
    LibcoreDesktopService& service();
    // The screen that starts and stops connections now (the home screen),
    // if any: the tray follows it and asks it to toggle.
    void attach(QObject* screen);
    void detach(QObject* screen);
    QObject* screen() const { return screen_.data(); }
    // The last status the service reported (disconnected before any).
    const V2RayStatus& lastStatus() const { return lastStatus_; }
    // The service's status callback: kept as lastStatus and announced.
    void reportStatus(const V2rayStatus& status);

    // TUN mode ended without being asked to. With `blocked` the kill switch's
    // block stays (nothing leaves outside the tunnel) until the user
    // reconnects or removes it.
    void reportTunnelLost(const QString& reason, bool blocked);
    // A lost connection left the block (now or in an earlier run).
    bool trafficBlocked() const { return trafficBlocked_; }
    // Asks the service again (a home screen opening after the service was
    // made reads the store's mark afresh).
    void refreshTrafficBlocked();
    // Stops the running connection as both front ends stop it (the toggle,
    // the command line's end): the connection type's system step is undone
    // first (TUN mode: the tunnel, its routes, resolver and block), then the
    // core stops and the status says disconnected.
    QCoro::Task<void> stop();
    // Removes the block, routes and resolver a lost connection left; false
    // when they could not be removed (the block stays, blockError says why).
    QCoro::Task<bool> removeBlock();
    QString blockError() const { return service_ ? service_->blockError() : QString(); }
    // Tests: what removes the block instead of the service.
    void setBlockRemover(std::function<QCoro::Task<bool>()> remover) {
        blockRemover_ = std::move(remover);
    }
    // Stops a running connection (the window is closing).
    void shutdown();

Q_SIGNALS:
    // A line of the service's log, as it came.
    void serviceLog(const QString& line);
    // A status report as the service gave it (also every traffic poll while
    // connected); lastStatus already holds it.
    void statusReported(const V2rayStatus& status);
    // A status report came in, or the connection was shut down.
    void statusChanged();
    // A screen attached or went.
    void screenChanged();
    // The kill switch's block after a lost connection came or went.
    void trafficBlockedChanged();
    // The tunnel ended by itself (see reportTunnelLost).
    void tunnelLost(const QString& reason, bool blocked);

private:
    void setTrafficBlocked(bool blocked);

    std::unique_ptr<LibcoreDesktopService> service_;
    QPointer<QObject> screen_;
    V2RayStatus lastStatus_;
    bool trafficBlocked_ = false;
    std::function<QCoro::Task<bool>()> blockRemover_;
};

#include "session/connection_hub.h"

#include "session/log.h"
#include "store/task_wait.h"

ConnectionHub::ConnectionHub(QObject* parent) : QObject(parent) {}

ConnectionHub::~ConnectionHub() = default;

LibcoreDesktopService& ConnectionHub::service() {
    if (!service_) {
        service_ = std::make_unique<LibcoreDesktopService>(
            [this](const QString& line) { Q_EMIT serviceLog(line); },
            [this](const V2rayStatus& status) { reportStatus(status); });
        service_->setTunnelLostCallback(
            [this](const QString& reason, bool blocked) { reportTunnelLost(reason, blocked); });
        // An earlier run that lost its tunnel (or crashed) left the block.
        if (service_->trafficBlocked()) setTrafficBlocked(true);
    }
    return *service_;
}

void ConnectionHub::refreshTrafficBlocked() {
    if (service().trafficBlocked()) setTrafficBlocked(true);
}

void ConnectionHub::reportTunnelLost(const QString& reason, bool blocked) {
    qCWarning(lcSession).noquote()
        << "ZiroDer ended unexpectedly:" << reason << (blocked ? "(traffic stays blocked)" : "");
    if (blocked) setTrafficBlocked(true);
    Q_EMIT tunnelLost(reason, blocked);
}

QCoro::Task<void> ConnectionHub::stop() {
    co_await service().stopVPN();
}

QCoro::Task<bool> ConnectionHub::removeBlock() {
    bool removed = false;
    if (blockRemover_) {
        auto remover = blockRemover_;
        removed = co_await remover();
    } else {
        removed = co_await service().removeBlock();
        if (!removed && service_)
            qCWarning(lcSession).noquote() << "The block stays:" << service_->blockError();
    }
    if (removed) setTrafficBlocked(false);
    co_return removed;
}

void ConnectionHub::setTrafficBlocked(bool blocked) {
    if (trafficBlocked_ == blocked) return;
    trafficBlocked_ = blocked;
    Q_EMIT trafficBlockedChanged();
    Q_EMIT statusChanged();
}

void ConnectionHub::reportStatus(const V2rayStatus& status) {
    lastStatus_ = V2RayStatus::parseFromDesktop(status);
    // A new connection replaced the lost one's block (unless the service
    // still holds it).
    if (lastStatus_.state == ConnectionState::connected)
        setTrafficBlocked(service_ && service_->trafficBlocked());
    Q_EMIT statusReported(status);
    Q_EMIT statusChanged();
}

void ConnectionHub::attach(QObject* screen) {
    screen_ = screen;
    Q_EMIT screenChanged();
}

void ConnectionHub::detach(QObject* screen) {
    if (screen_ != screen) return;
    screen_.clear();
    Q_EMIT screenChanged();
}

void ConnectionHub::shutdown() {
    if (!service_) return;
    if (service_->isRunning()) {
        try {
            TaskWait::wait(stop());
        } catch (const std::exception& e) {
            qCWarning(lcSession).noquote() << "stopVPN error:" << e.what();
        }
    }
    service_.reset();
    screen_.clear();
    lastStatus_ = V2RayStatus();
    // What this process knew; a block that stays is reported again by the
    // service at the next start.
    trafficBlocked_ = false;
    Q_EMIT screenChanged();
    Q_EMIT statusChanged();
}

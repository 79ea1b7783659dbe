#include "app/connection_hub.h"

#include <QCoreApplication>

#include "app/home_controller.h"
#include "app/log.h"
#include "service/toast.h"
#include "store/task_wait.h"

ConnectionHub& ConnectionHub::instance() {
    static ConnectionHub hub;
    return hub;
}

LibcoreDesktopService& ConnectionHub::service() {
    if (!service_) {
        service_ = std::make_unique<LibcoreDesktopService>(
            [this](const QString& line) {
                if (screen_) screen_->onServiceLog(line);
            },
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
    qCWarning(lcApp).noquote() << "ZiroDer ended unexpectedly:" << reason
                               << (blocked ? "(traffic stays blocked)" : "");
    if (blocked) {
        setTrafficBlocked(true);
        return;
    }
    Utils::showToast(
        QCoreApplication::translate("ConnectionHub", "ZiroDer đã dừng bất ngờ. Đã ngắt kết nối."),
        ToastType::err, std::chrono::milliseconds(5000));
}

QCoro::Task<bool> ConnectionHub::removeBlock() {
    bool removed = false;
    if (blockRemover_) {
        auto remover = blockRemover_;
        removed = co_await remover();
    } else {
        removed = co_await service().removeBlock();
        if (!removed && service_)
            qCWarning(lcApp).noquote() << "The block stays:" << service_->blockError();
    }
    if (removed) setTrafficBlocked(false);
    co_return removed;
}

void ConnectionHub::setTrafficBlocked(bool blocked) {
    if (trafficBlocked_ == blocked) return;
    trafficBlocked_ = blocked;
    Q_EMIT events_.trafficBlockedChanged();
    Q_EMIT events_.statusChanged();
}

HomeController* ConnectionHub::screen() const {
    return screen_.data();
}

void ConnectionHub::reportStatus(const V2rayStatus& status) {
    lastStatus_ = V2RayStatus::parseFromDesktop(status);
    // A new connection replaced the lost one's block (unless the service
    // still holds it).
    if (lastStatus_.state == ConnectionState::connected)
        setTrafficBlocked(service_ && service_->trafficBlocked());
    if (screen_) screen_->onServiceStatus(status);
    Q_EMIT events_.statusChanged();
}

void ConnectionHub::attach(HomeController* screen) {
    screen_ = screen;
    Q_EMIT events_.screenChanged();
}

void ConnectionHub::detach(HomeController* screen) {
    if (screen_ != screen) return;
    screen_.clear();
    Q_EMIT events_.screenChanged();
}

void ConnectionHub::shutdown() {
    if (!service_) return;
    if (service_->isRunning()) {
        try {
            TaskWait::wait(service_->stopVPN());
        } catch (const std::exception& e) {
            qCWarning(lcApp).noquote() << "stopVPN error:" << e.what();
        }
    }
    service_.reset();
    screen_.clear();
    lastStatus_ = V2RayStatus();
    // What this process knew; a block that stays is reported again by the
    // service at the next start.
    trafficBlocked_ = false;
    Q_EMIT events_.screenChanged();
    Q_EMIT events_.statusChanged();
}

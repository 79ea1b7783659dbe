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
        service_->setTunnelLostCallback([](const QString&) {
            Utils::showToast(QCoreApplication::translate(
                                 "ConnectionHub", "ZiroDer đã dừng bất ngờ. Đã ngắt kết nối."),
                             ToastType::err, std::chrono::milliseconds(5000));
        });
    }
    return *service_;
}

HomeController* ConnectionHub::screen() const {
    return screen_.data();
}

void ConnectionHub::reportStatus(const V2rayStatus& status) {
    lastStatus_ = V2RayStatus::parseFromDesktop(status);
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
    Q_EMIT events_.screenChanged();
    Q_EMIT events_.statusChanged();
}

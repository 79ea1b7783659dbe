// What the home screen's cards show: the status, the figures, the location
// and the plan strip (HomeController, continued).
#include "app/home_controller.h"
#include "app/ui_translations.h"
#include "session/detached.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QRandomGenerator>

#include <exception>

#include "app/app_model.h"
#include "app/log.h"
#include "app/navigator_util.h"
#include "i18n/l10n.h"
#include "platform/command_runner.h"
#include "platform/tun_controller.h"
#include "service/api_helper.h"
#include "service/redact.h"
#include "service/screen_context.h"
#include "service/subscription_info.h"
#include "service/toast.h"
#include "service/web_model.h"
#include "session/connecting.h"
#include "session/transfer_util.h"
#include "session/update_check.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "store/task_wait.h"
#include "xray/xray_config_builder.h"

Server HomeController::getServer() const {
    if (serverList_ && !serverList_->empty()) {
        if (selectedIndex_ < 0) return autoServer();
        if (static_cast<size_t>(selectedIndex_) < serverList_->size())
            return (*serverList_)[static_cast<size_t>(selectedIndex_)];
        return serverList_->front();
    }
    return noServer();
}

QString HomeController::ipLineText(bool connected) const {
    const QString prefix = connected ? tr("IP mới") : tr("IP thật");
    const std::optional<QString> ip = publicIp_.ip();
    if (!ip) return tr("%1 · đang kiểm tra...").arg(prefix);
    QString line = prefix + QStringLiteral(" · ") + *ip;
    if (const auto place = publicIp_.place()) line += QStringLiteral(" · ") + *place;
    return line;
}

// --- location card, plan and figures -------------------------------------------

bool HomeController::canChangeLocation() {
    if (busy()) {
        Utils::showToast(tr("Vui lòng chờ kết nối hoàn tất"));
        return false;
    }
    if (isConnected() && !balancedShown()) {
        Utils::showToast(tr("Hãy ngắt kết nối trước khi đổi máy chủ"));
        return false;
    }
    return true;
}

void HomeController::locationChosen(const QVariant& result) {
    if (!result.isValid() || result.isNull()) return;
    bool ok = false;
    const int position = result.toInt(&ok);
    if (!ok) return;
    if (balancedShown()) {
        rebuild();
        if (isConnected()) Utils::showToast(tr("Chế độ mới áp dụng ở lần kết nối tiếp theo"));
    } else {
        selectedIndex_ = position;
        rebuild();
    }
}

Server HomeController::autoServer() {
    Server s;
    s.flag = "AUTO";
    s.name = QT_TR_NOOP("Auto Server");
    s.info = QT_TR_NOOP("Tự chọn máy chủ tốt hoặc ngẫu nhiên");
    return s;
}

Server HomeController::balancedServer(const LoadBalancingProfile& profile) {
    Server s;
    s.flag = "AUTO";
    s.name = profile.title;
    s.info = profile.subtitle;
    return s;
}

Server HomeController::noServer() {
    Server s;
    s.flag = "NO_SERVER";
    s.name = S::current().noServer().toStdString();
    return s;
}

bool HomeController::trafficBlocked() const {
    const ConnectionHub* hub = hubOrNull();
    return hub && hub->trafficBlocked() && !isConnected();
}

QString HomeController::statusTitle() const {
    if (isConnecting_) return tr("Đang Kết Nối...");
    if (inCooldown_) return tr("Vui Lòng Chờ...");
    if (isConnected()) return S::current().connected();
    if (trafficBlocked()) return tr("Mất Kết Nối");
    return tr("Đã Ngắt Kết Nối");
}

HomeController::PlanBarLevel HomeController::planBarLevel() const {
    switch (plan_.barLevel) {
        case PlanFigures::BarLevel::warn: return PlanBarLevel::Warn;
        case PlanFigures::BarLevel::full: return PlanBarLevel::Full;
        case PlanFigures::BarLevel::good: break;
    }
    return PlanBarLevel::Good;
}

QString HomeController::timeFigure() const {
    return isConnected() ? durationText_ : QStringLiteral("00:00:00");
}

QString HomeController::downloadFigure() const {
    return isConnected() ? TransferUtil::format(static_cast<double>(status_.download))
                         : QStringLiteral("--");
}

QString HomeController::uploadFigure() const {
    return isConnected() ? TransferUtil::format(static_cast<double>(status_.upload))
                         : QStringLiteral("--");
}

bool HomeController::balancedShown() const {
    if (state() != ConnectionState::disconnected && connectedLoadBalanced_)
        return *connectedLoadBalanced_;
    return appModel_ && appModel_->isLoadBalanced();
}

const LoadBalancingProfile& HomeController::shownProfile() const {
    if (state() != ConnectionState::disconnected && connectedProfileIndex_) {
        return LoadBalancingProfile::fromIndex(*connectedProfileIndex_);
    }
    return LoadBalancingProfile::fromIndex(Utils::getLoadBalancingProfileIndex());
}

Server HomeController::shownServer() const {
    return balancedShown() ? balancedServer(shownProfile()) : getServer();
}

QString HomeController::locationFlag() const {
    const Server s = shownServer();
    return s.flag ? QString::fromStdString(*s.flag) : QStringLiteral("VN");
}

QString HomeController::locationName() const {
    if (balancedShown()) return UiTranslations::translated("LoadBalancing", shownProfile().title);
    const Server s = getServer();
    if (!s.name) return QStringLiteral("Vietnam");
    // The automatic choice is ours to name; a server's own name stays as it is.
    if (s.flag == "AUTO") return tr(s.name->c_str());
    return QString::fromStdString(*s.name);
}

QString HomeController::locationSubtitle() const {
    if (balancedShown()) {
        return tr("%1 máy chủ · %2")
            .arg(QString::number(serverCount()),
                 UiTranslations::translated("LoadBalancing", shownProfile().subtitle));
    }
    return isConnected() ? tr("Đang kết nối") : tr("Sẵn sàng");
}

int HomeController::listSelectedIndex() const {
    return balancedShown() ? shownProfile().index : static_cast<int>(selectedIndex_);
}

// The home screen's connection: the toggle, the lost-and-blocked card's
// actions and the service's reports (HomeController, continued).
#include "app/home_controller.h"
#include "app/ui_translations.h"
#include "session/detached.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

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

namespace {

// Logging stays outside the coroutines (g++ 12 cannot expand Q_FUNC_INFO
// inside one).
void logWarning(const QString& line) {
    qCWarning(lcApp).noquote() << line;
}

}  // namespace

// --- connection ----------------------------------------------------------------

QCoro::Task<bool> HomeController::handleManualConnectToggle(bool newValue) {
    if (!newValue) {
        manualStop_ = true;
        autoConnectTried_ = true;
    }
    co_return co_await startOrStop(false);
}

void HomeController::toggle(bool newValue) {
    Detached::run(handleManualConnectToggle(newValue), QStringLiteral("Connect"));
}

void HomeController::reconnectAfterLoss() {
    Detached::run(handleManualConnectToggle(true), QStringLiteral("Reconnect after loss"));
}

void HomeController::disconnectAfterLoss() {
    Detached::run(removeBlockAfterLoss(), QStringLiteral("Remove the block"));
}

QCoro::Task<bool> HomeController::removeBlockAfterLoss() {
    QPointer<HomeController> self(this);
    if (removingBlock_ || isConnecting_ || !hub().trafficBlocked()) co_return false;
    // The user chose to stay disconnected.
    manualStop_ = true;
    autoConnectTried_ = true;
    removingBlock_ = true;
    rebuild();
    bool removed = false;
    QString error;
    try {
        removed = co_await hub().removeBlock();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self) co_return removed;
    removingBlock_ = false;
    if (!error.isEmpty()) logWarning(QStringLiteral("Removing the block failed: ") + error);
    if (removed) {
        Utils::showToast(tr("Đã gỡ chặn. Lưu lượng đi thẳng ra Internet, không qua VPN."),
                         ToastType::info, std::chrono::milliseconds(5000));
    } else {
        Utils::showToast(tr("Không gỡ được chặn lưu lượng. Vui lòng thử lại."), ToastType::err,
                         std::chrono::milliseconds(5000));
    }
    rebuild();
    co_return removed;
}

QCoro::Task<bool> HomeController::startOrStop(bool connectOnly) {
    QPointer<HomeController> self(this);
    if (connectOnly && manualStop_) co_return false;
    if (inCooldown_) {
        if (!connectOnly) Utils::showToast(tr("Vui Lòng Chờ 2 Giây..."));
        co_return false;
    }
    if (isConnecting_) co_return false;
    if (state() == ConnectionState::connected) {
        if (connectOnly) co_return false;
        manualStop_ = true;
        autoConnectTried_ = true;
        co_await hub().stop();
        co_return true;
    }
    if (state() != ConnectionState::disconnected) co_return false;

    const bool balanced = appModel_ && appModel_->isLoadBalanced();
    const LoadBalancingProfile& profile =
        LoadBalancingProfile::fromIndex(Utils::getLoadBalancingProfileIndex());
    // The whole stored list when balanced; else the shown list's chosen (or
    // a random) server.
    const auto stored = balanced ? Utils::getListData() : serverList_;
    ConnectionRequest::Choice choice = ConnectionRequest::choose(
        stored ? *stored : ServerList(), balanced, selectedIndex_, deps_.random);
    if (choice.empty()) co_return false;

    const PlanCheck check = canConnectXrayFromSub();
    if (check == PlanCheck::noPlan) {
        Utils::showToast(tr("Chưa có gói đăng ký, vui lòng mua gói và thử lại !!"));
        co_return false;
    }
    if (check == PlanCheck::expired) {
        Utils::showToast(tr("Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!"));
        co_return false;
    }
    if (Utils::isTrafficExhausted()) {
        Utils::showToast(
            tr("Bạn đã hết dung lượng, kết nối có thể bị gián đoạn. Vui lòng mua "
               "thêm dung lượng."));
    }

    isConnecting_ = true;
    connectedLoadBalanced_ = balanced;
    connectedProfileIndex_ = balanced ? std::optional<int>(profile.index) : std::nullopt;
    rebuild();
    // The window shows the connecting state before the work starts: a small
    // list builds before its result is awaited, and the whole start can then
    // run without ever handing the event loop back.
    {
        QTimer shown;
        shown.setSingleShot(true);
        shown.start(0);
        co_await shown;
    }
    if (!self) co_return false;
    const bool optimize = !appModel_ || appModel_->isOptimizeRouting();
    const bool ok = co_await connect(std::move(choice), profile.strategy, connectOnly, optimize);
    if (!self) co_return ok;
    if (ok) co_return true;
    connectedLoadBalanced_.reset();
    connectedProfileIndex_.reset();
    isConnecting_ = false;
    rebuild();
    co_return false;
}

QCoro::Task<bool> HomeController::connect(ConnectionRequest::Choice choice,
                                          LoadBalancingStrategy strategy, bool connectOnly,
                                          bool optimizeRouting) {
    QPointer<HomeController> self(this);
    Connecting::Request request;
    request.choice = std::move(choice);
    request.strategy = strategy;
    request.optimizeRouting = optimizeRouting;
    request.type = V2rayDesktop::getConnectionType();
    Connecting::Hooks hooks;
    hooks.tun = deps_.admin;
    hooks.ask = [self]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->showAdminRestartDialog();
    };
    hooks.stillWanted = [self, connectOnly] {
        return self && self->state() == ConnectionState::disconnected &&
               !(connectOnly && self->manualStop_);
    };
    hooks.built = [](const XrayBuiltConfig& config) {
        if (config.skippedCount < 1) return;
        const QString first =
            config.warnings.empty() ? QString() : QString::fromStdString(config.warnings.front());
        Utils::showToast(
            tr("Đã bỏ qua %1 máy chủ lỗi. %2").arg(QString::number(config.skippedCount), first),
            ToastType::info, std::chrono::milliseconds(5000), 2);
    };
    if (!hooks.stillWanted()) co_return false;
    const Connecting::Result result =
        co_await Connecting::start(service(), std::move(request), std::move(hooks));
    if (result.outcome == Connecting::Outcome::buildFailed && self) {
        Utils::showToast(tr("Không thể tạo cấu hình: %1").arg(result.error), ToastType::err,
                         std::chrono::milliseconds(6000));
    }
    co_return result.outcome == Connecting::Outcome::started;
}

PlanCheck HomeController::canConnectXrayFromSub() {
    return ConnectionRequest::checkPlan(Utils::getSubscribeInfo(),
                                        QDateTime::currentMSecsSinceEpoch());
}

bool HomeController::adminRestarts() const {
    if (deps_.admin) return deps_.admin->restartsToElevate();
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QCoro::Task<bool> HomeController::showAdminRestartDialog() {
    auto ask = deps_.adminDialog;
    co_return co_await ask();
}

QCoro::Task<bool> HomeController::askAdminRestart() {
    Q_EMIT adminRestartRequested();
    const bool answer = co_await qCoro(this, &HomeController::adminRestartAnswered);
    co_return answer;
}

void HomeController::answerAdminRestart(bool restart) {
    Q_EMIT adminRestartAnswered(restart);
}

void HomeController::startCooldown2s() {
    cooldownTimer_.stop();
    inCooldown_ = true;
    rebuild();
    cooldownTimer_.start();
}

void HomeController::onServiceLog(const QString& raw) {
    // The core's errors can repeat a server's id or password.
    const QString line = Redact::secrets(raw);
    qCDebug(lcApp).noquote() << "service:" << line;
    const QString lower = line.toLower();
    // A reconnect from the kill switch's block cannot look the server up
    // (the block drops it): the window says what it does instead.
    if (lower.contains(QLatin1String("the address it had at the last connection is used"))) {
        if (shown_)
            Utils::showToast(tr("Đang chặn lưu lượng nên không tra được tên máy chủ: kết nối lại "
                                "bằng địa chỉ của lần kết nối trước, chặn vẫn giữ."),
                             ToastType::info, std::chrono::milliseconds(5000));
        return;
    }
    if (!lower.contains(QLatin1String("error")) && !lower.contains(QLatin1String("failed"))) return;
    if (shown_) Utils::showToast(line, ToastType::err);
}

void HomeController::onServiceStatus(const V2rayStatus& raw) {
    const V2RayStatus converted = V2RayStatus::parseFromDesktop(raw);
    using enum ConnectionState;
    const ConnectionState now = converted.state;
    const std::optional<ConnectionState> previous = lastState_;
    lastState_ = now;
    if (now != previous && (now == connected || now == disconnected)) publicIp_.schedule(now);
    if (now == disconnected && (previous == connected || previous == disconnecting)) {
        connectedLoadBalanced_.reset();
        connectedProfileIndex_.reset();
        startCooldown2s();
    }
    if (isConnecting_ && (now == connected || now == disconnected)) {
        if (now == disconnected) {
            connectedLoadBalanced_.reset();
            connectedProfileIndex_.reset();
        }
        isConnecting_ = false;
    }
    status_ = converted;
    rebuild();
    tickClock();
}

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

namespace {

ConnectionHub* gHub = nullptr;
UpdateCheck* gUpdates = nullptr;

// Logging stays outside the coroutines (g++ 12 cannot expand Q_FUNC_INFO
// inside one).
void logWarning(const QString& line) {
    qCWarning(lcApp).noquote() << line;
}

}  // namespace

// --- HomeController -------------------------------------------------------------

HomeController::HomeController(QObject* parent)
    : QObject(parent), publicIp_([this] { return state(); }, [this] { return shown_; }) {
    deps_.tryUpdateApp = [] {
        if (gUpdates) gUpdates->tryUpdateApp();
    };
    cooldownTimer_.setSingleShot(true);
    QObject::connect(&publicIp_, &PublicIpWatcher::changed, this, &HomeController::statusChanged);
    QObject::connect(&clockTimer_, &QTimer::timeout, this, &HomeController::tickClock);
    QObject::connect(&cooldownTimer_, &QTimer::timeout, this, [this] {
        if (!shown_) return;
        inCooldown_ = false;
        Q_EMIT statusChanged();
    });
    QObject::connect(&syncTimer_, &QTimer::timeout, this, [this] {
        if (shown_ && state() == ConnectionState::disconnected)
            Detached::run(initUpdateSync(), QStringLiteral("Subscription sync"));
    });
    // The plan figures and status texts are built here: build them again.
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, [this] {
        reloadPlan();
        notifyAll();
    });
}

HomeController::~HomeController() {
    dispose();
}

void HomeController::setAppModel(AppModel* model) {
    if (appModel_ == model) return;
    if (appModel_) disconnect(appModel_, nullptr, this, nullptr);
    appModel_ = model;
    // The language (status title) and the load-balancing choice (card) live
    // in the app-wide model.
    if (appModel_) {
        QObject::connect(appModel_, &BaseModel::changed, this, [this] {
            if (shown_) rebuild();
        });
    }
    if (shown_) rebuild();
}

void HomeController::setDependencies(Dependencies dependencies) {
    deps_ = std::move(dependencies);
}

void HomeController::useSession(ConnectionHub* hub, UpdateCheck* updates) {
    if (gHub) QObject::disconnect(gHub, &ConnectionHub::tunnelLost, nullptr, nullptr);
    gHub = hub;
    gUpdates = updates;
    if (!hub) return;
    QObject::connect(hub, &ConnectionHub::tunnelLost, hub, [](const QString&, bool blocked) {
        // A block is shown by the home screen's card and the tray.
        if (blocked) return;
        Utils::showToast(QCoreApplication::translate("ConnectionHub",
                                                     "ZiroDer đã dừng bất ngờ. Đã ngắt kết nối."),
                         ToastType::err, std::chrono::milliseconds(5000));
    });
}

ConnectionHub* HomeController::hubOrNull() const {
    return deps_.hub ? deps_.hub : gHub;
}

ConnectionHub& HomeController::hub() const {
    ConnectionHub* hub = hubOrNull();
    if (!hub) qFatal("a home screen without a ConnectionHub (HomeController::useSession)");
    return *hub;
}

void HomeController::setStateModelObject(QObject* model) {
    auto* stateModel = qobject_cast<StateModel*>(model);
    if (stateModel_ == stateModel) return;
    stateModel_ = stateModel;
    Q_EMIT stateModelChanged();
}

LibcoreDesktopService& HomeController::service() {
    return hub().service();
}

// --- lifecycle ----------------------------------------------------------------

void HomeController::initState() {
    if (shown_ || disposed_) return;
    shown_ = true;
    screenToken_ = new QObject(this);
    if (!deps_.admin) {
        ownedRunner_ = std::make_unique<ProcessCommandRunner>();
        ownedAdmin_ = TunController::createForThisSystem(*ownedRunner_);
        deps_.admin = ownedAdmin_.get();
    }
    if (!deps_.adminDialog) deps_.adminDialog = [this] { return askAdminRestart(); };
    if (!deps_.random)
        deps_.random = [](int bound) {
            return static_cast<int>(QRandomGenerator::global()->bounded(bound));
        };
    if (!deps_.publicIpRequest) {
        deps_.publicIpRequest = [this](QUrl uri, ConnectionState state) {
            std::optional<int> socksPort;
            if (state == ConnectionState::connected) socksPort = service().socksPort();
            return PublicIp::request(std::move(uri), socksPort);
        };
    }
    const Timings& t = deps_.timings;
    clockTimer_.setInterval(t.clock);
    cooldownTimer_.setInterval(t.cooldown);
    publicIp_.setDelay(t.publicIpDelay);
    syncTimer_.setInterval(t.syncInterval);
    publicIp_.setRequest(deps_.publicIpRequest);

    vpnReady_ = initializeVpn();
    if (!deps_.hub) deps_.hub = gHub;
    ConnectionHub& hub = this->hub();
    hub.attach(this);
    // The service's log and status reach the screen attached now.
    QObject::connect(&hub, &ConnectionHub::serviceLog, this, [this](const QString& line) {
        if (this->hub().screen() == this) onServiceLog(line);
    });
    QObject::connect(&hub, &ConnectionHub::statusReported, this, [this](const V2rayStatus& status) {
        if (this->hub().screen() == this) onServiceStatus(status);
    });
    QObject::connect(&hub, &ConnectionHub::trafficBlockedChanged, this, [this] {
        if (shown_) rebuild();
    });
    // Asks the service whether an earlier run left the kill switch's block.
    if (vpnReady_) hub.refreshTrafficBlocked();
    // A connection that outlived an earlier home screen is shown as it is.
    status_ = hub.lastStatus();
    initData();
    clockTimer_.start();
    tickClock();
    if (!serverListenerAdded_) {
        serverListenerAdded_ = true;
        if (stateModel_) stateModel_->listenServerChanged([this](qint64) { initData(); });
    }
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        if (shown_) Detached::run(initAppData(), QStringLiteral("Start-up"));
    });
}

void HomeController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    shown_ = false;
    syncTimer_.stop();
    cooldownTimer_.stop();
    publicIp_.stop();
    clockTimer_.stop();
    if (deps_.hub) {
        deps_.hub->detach(this);
        QObject::disconnect(deps_.hub, nullptr, this, nullptr);
    }
    delete screenToken_.data();
}

bool HomeController::initializeVpn() {
    try {
        LibcoreDesktopService::initialize();
        return true;
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("The proxy core could not be loaded: ") +
                   QString::fromUtf8(e.what()));
        return false;
    }
}

QCoro::Task<void> HomeController::initAppData() {
    QPointer<HomeController> self(this);
    if (!shown_) co_return;
    publicIp_.refreshNow();
    try {
        co_await initUpdateSync();
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("Subscription sync failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !shown_) co_return;
    initData();
    if (vpnReady_) {
        co_await maybeAutoConnectOnce();
        if (!self || !shown_) co_return;
    }
    syncTimer_.start();
    started_ = true;
    rebuild();
}

void HomeController::initData() {
    selectedIndex_ = Utils::getIndex();
    serverList_ = Utils::getListData();
    rebuild();
}

QCoro::Task<void> HomeController::maybeAutoConnectOnce() {
    if (autoConnectTried_ || manualStop_ || !shown_) co_return;
    if (!Utils::getIsAutoConnect()) co_return;
    autoConnectTried_ = true;
    if (WebHelper::getLogin() && state() == ConnectionState::disconnected && serverCount() > 0) {
        co_await startOrStop(true);
    }
}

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
        co_await service().stopVPN();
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
        const QString first = config.warnings.empty()
                                  ? QString()
                                  : QString::fromStdString(config.warnings.front());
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

Server HomeController::getServer() const {
    if (serverList_ && !serverList_->empty()) {
        if (selectedIndex_ < 0) return autoServer();
        if (static_cast<size_t>(selectedIndex_) < serverList_->size())
            return (*serverList_)[static_cast<size_t>(selectedIndex_)];
        return serverList_->front();
    }
    return noServer();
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

// --- subscription sync --------------------------------------------------------

QCoro::Task<void> HomeController::initUpdateSync() {
    if (isSyncing_ || !shown_) co_return;
    isSyncing_ = true;
    QPointer<HomeController> self(this);

    std::exception_ptr failure;
    try {
        WebModel web = WebModel::getWeb();
        ScreenContext context{screenToken_, stateModel_};
        SubscribeCallback noStatus;
        std::function<void()> on403 = [self, navigator = navigator_] {
            // This screen's session is over: no further sync from it.
            if (self) self->syncTimer_.stop();
            Utils::showToast(tr("Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!"));
            WebHelper::setLogin(false);
            if (navigator) navigator->endSession();
        };
        std::function<void()> onDone;
        co_await ApiHelper::getSubscribe(std::move(web), std::move(context), std::move(noStatus),
                                         std::move(on403), std::move(onDone));
        if (self && shown_) rebuild();
        if (self && deps_.tryUpdateApp) deps_.tryUpdateApp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        isSyncing_ = false;
        std::rethrow_exception(failure);
    }

    if (Utils::getIsAutoUpdateServer() && !Utils::isShouldNotUpdateServer()) {
        QString updateError;
        try {
            ScreenContext context{screenToken_, stateModel_};
            co_await ApiHelper::tryUpdateServer(std::move(context));
        } catch (const std::exception& e) {
            updateError = QString::fromUtf8(e.what());
        } catch (...) {
            // Whatever it was, the sync ends and the next one may run.
            updateError = QStringLiteral("unknown error");
        }
        if (!self) co_return;
        if (!updateError.isEmpty())
            logWarning(QStringLiteral("Auto Update Server Error: ") + updateError);
    }
    isSyncing_ = false;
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

// --- rebuilding -------------------------------------------------------------------

void HomeController::notifyAll() {
    Q_EMIT statusChanged();
    Q_EMIT locationChanged();
    Q_EMIT planChanged();
}

void HomeController::rebuild() {
    reloadPlan();
    notifyAll();
    checkPlanPrompt();
}

void HomeController::reloadPlan() {
    plan_ = PlanFigures::compute(Utils::getSubscribeInfo(), QDateTime::currentMSecsSinceEpoch());
}

void HomeController::checkPlanPrompt() {
    if (!shown_ || plan_.hasPlan || planPromptShown_) return;
    planPromptShown_ = true;
    // After the frame that found no plan.
    QTimer::singleShot(0, this, [this] {
        if (!shown_) return;
        Utils::showToast(tr("Vui Lòng Mua 1 Gói Trước !!"));
        Q_EMIT payDialogRequested();
    });
}

void HomeController::tickClock() {
    const QString text =
        isConnected() ? QString::fromStdString(status_.duration) : QStringLiteral("00:00:00");
    if (text == durationText_) return;
    durationText_ = text;
    Q_EMIT durationTextChanged();
}

#include "app/home_controller.h"
#include "app/ui_translations.h"
#include "session/detached.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include <exception>

#include "app/app_model.h"
#include "app/log.h"
#include "app/navigator_util.h"
#include "core/libcore_ffi.h"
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
    // The core itself is loaded by the first connection (or measurement),
    // not here: until then the Go runtime would only take memory.
    try {
        const QString path = LibcoreFfi::libraryPath();
        if (QFileInfo::exists(path)) return true;
        logWarning(QStringLiteral("The proxy core could not be found: ") + path);
    } catch (const std::exception& e) {
        logWarning(QStringLiteral("The proxy core could not be found: ") +
                   QString::fromUtf8(e.what()));
    }
    return false;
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

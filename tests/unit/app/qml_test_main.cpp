// Qt Quick Test runner for the window's screens and components. Each run
// gets its own settings store in a temporary directory and a device identity
// the tests control; TestHooks lets the QML tests set and read the store.
#include <QtQml/qqmlextensionplugin.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWaitCondition>
#include <QtQuickTest>

#include <fstream>
#include <memory>

#include "app/app_model.h"
#include "app/app_services.h"
#include "app/asset_image_provider.h"
#include "app/assets.h"
#include "app/desktop_shell.h"
#include "app/dialog_hub.h"
#include "app/home_controller.h"
#include "app/messages_model.h"
#include "app/navigator_util.h"
#include "app/session_controller.h"
#include "app/support_model.h"
#include "app/theme.h"
#include "app/toast_center.h"
#include "app/ui_translations.h"
#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"
#include "demo_panel_process.h"
#include "platform/device_info.h"
#include "service/server.h"
#include "session/connection_hub.h"
#include "session/detached.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"

Q_IMPORT_QML_PLUGIN(OrvelVPNPlugin)

namespace {

// A device whose identity can be held back, to see the window before it
// is known.
class HeldDeviceInfo : public DeviceInfo {
public:
    QString deviceId() const override {
        QMutexLocker lock(&mutex_);
        while (held_) released_.wait(&mutex_);
        return QStringLiteral("qml-test-device");
    }
    QString deviceName() const override { return QStringLiteral("qml-test"); }

    void hold() {
        QMutexLocker lock(&mutex_);
        held_ = true;
    }
    void release() {
        QMutexLocker lock(&mutex_);
        held_ = false;
        released_.wakeAll();
    }

private:
    mutable QMutex mutex_;
    mutable QWaitCondition released_;
    bool held_ = false;
};

}  // namespace

class TestHooks : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)

public:
    TestHooks(std::shared_ptr<HeldDeviceInfo> device, AppServices* services, ConnectionHub* hub)
        : device_(std::move(device)), services_(services), hub_(hub) {}

    QString deviceId() const { return QStringLiteral("qml-test-device"); }

    // A new, empty store file.
    Q_INVOKABLE void resetStore() {
        CacheUtil::open(
            dir_.filePath(QStringLiteral("prefs-%1.json").arg(++stores_)).toStdString());
        Utils::clearListDataCache();
    }
    Q_INVOKABLE bool setLogin(bool value) { return WebHelper::setLogin(value).result(); }
    Q_INVOKABLE bool setOnboarded(bool value) { return Utils::setOnboarded(value).result(); }
    Q_INVOKABLE bool setEmail(const QString& email) {
        return WebHelper::setEmail(email.toStdString()).result();
    }
    Q_INVOKABLE bool storedLogin() const { return WebHelper::getLogin(); }
    Q_INVOKABLE bool storedOnboarded() const { return Utils::getOnboarded(); }
    Q_INVOKABLE QString storedLocale() const {
        return QString::fromStdString(Utils::getLocale().value_or(std::string()));
    }
    // Shows the default language again without storing a choice.
    Q_INVOKABLE void showDefaultLocale() {
        services_->appModel().previewLocale(Locale("vi", "VN"));
    }

    Q_INVOKABLE void holdDeviceId() { device_->hold(); }
    Q_INVOKABLE void releaseDeviceId() { device_->release(); }
    // Runs the demo panel (with its v2ray servers only when asked) and
    // points the service at it; false when it does not start.
    Q_INVOKABLE bool startDemoPanel(bool withProxies = false) {
        try {
            const QStringList args =
                withProxies ? QStringList() : QStringList{QStringLiteral("--no-proxies")};
            panel_ =
                std::make_unique<DemoPanelProcess>(QStringLiteral(ORVEL_DEMO_PANEL_PATH), args);
        } catch (const std::exception& e) {
            qWarning("demo panel: %s", e.what());
            return false;
        }
        Json doc = Json::parse(Deployment::builtInText());
        doc["serviceBaseUrl"] = panel_->baseUrl().toStdString() + "/";
        doc["publicIpUrl"] = panel_->baseUrl().toStdString() + "/api/v3/ip";
        doc["probeUrl"] = panel_->baseUrl().toStdString() + "/generate_204";
        const std::string path =
            dir_.filePath(QStringLiteral("deployment-panel.json")).toStdString();
        std::ofstream(path, std::ios::trunc) << doc.dump(2);
        Deployment::useFile(path);
        return true;
    }
    // The panel goes away while the service still points at its port:
    // every request fails to connect, on this machine.
    Q_INVOKABLE void cutDemoPanel() { panel_.reset(); }
    Q_INVOKABLE void stopDemoPanel() {
        panel_.reset();
        const std::string path =
            dir_.filePath(QStringLiteral("deployment-built-in.json")).toStdString();
        std::ofstream(path, std::ios::trunc) << Deployment::builtInText();
        Deployment::useFile(path);
    }
    // Connections stay on this machine's loopback: no system proxy, no TUN.
    Q_INVOKABLE bool useProxyConnection() {
        return V2rayDesktop::setConnectionType(ConnectionType::proxy).result();
    }
    // Ends a connection a test left running; the kill switch's block is
    // removed by the service again.
    Q_INVOKABLE void stopConnection() {
        hub_->shutdown();
        hub_->setBlockRemover(nullptr);
    }
    // What the service reports when TUN mode ends on its own.
    Q_INVOKABLE void reportTunnelLost(const QString& reason, bool blocked) {
        hub_->reportTunnelLost(reason, blocked);
    }
    // Removing the block (root's work in the service) is counted here and
    // answers `removed`.
    Q_INVOKABLE void answerBlockRemoval(bool removed) {
        hub_->setBlockRemover([this, removed] { return removeBlock(removed); });
    }
    Q_INVOKABLE int blockRemovals() const { return blockRemovals_; }
    Q_INVOKABLE bool storedKillSwitch() const { return Utils::getKillSwitch(); }
    // The mark a connection lost with the kill switch on leaves in the store.
    Q_INVOKABLE bool markTrafficBlocked() {
        Utils::TunMark mark;
        mark.killSwitch = true;
        mark.blocked = true;
        return Utils::setTunMark(mark).result();
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE QString storedConnectionType() const {
        return QString::fromStdString(Utils::getConnectionTypeText());
    }
    Q_INVOKABLE QString storedTheme() const {
        return QString::fromStdString(Utils::getThemeMode().value_or(std::string()));
    }
    Q_INVOKABLE QString storedActiveSubId() const {
        return QString::fromStdString(Utils::getActiveSubId().value_or(std::string()));
    }
    // The stored subscription information, as the service would write it.
    Q_INVOKABLE bool setSubscribeInfo(const QString& json) {
        return Utils::setSubscribeInfo(Json::parse(json.toStdString())).result();
    }
    Q_INVOKABLE bool setToken(const QString& token) {
        return Utils::setAuthData(token.toStdString()).result();
    }
    // The home screen's subscription sync, now instead of in five minutes.
    Q_INVOKABLE bool syncNow(QObject* controller) {
        auto* home = qobject_cast<HomeController*>(controller);
        if (!home) return false;
        Detached::run(home->initUpdateSync(), QStringLiteral("test sync"));
        return true;
    }
    // The window's shared objects as AppServices made them, by the name
    // QML knows each type by.
    Q_INVOKABLE QVariantMap servedObjects() const {
        return {
            {QStringLiteral("AppModel"), QVariant::fromValue<QObject*>(&services_->appModel())},
            {QStringLiteral("Theme"), QVariant::fromValue<QObject*>(&services_->theme())},
            {QStringLiteral("ToastCenter"), QVariant::fromValue<QObject*>(&services_->toasts())},
            {QStringLiteral("DialogHub"), QVariant::fromValue<QObject*>(&services_->dialogs())},
            {QStringLiteral("NavigatorUtil"),
             QVariant::fromValue<QObject*>(&services_->navigator())},
            {QStringLiteral("SupportModel"), QVariant::fromValue<QObject*>(&services_->support())},
            {QStringLiteral("SessionController"),
             QVariant::fromValue<QObject*>(&services_->session())},
            {QStringLiteral("S"), QVariant::fromValue<QObject*>(&services_->messages())},
            {QStringLiteral("DesktopShell"), QVariant::fromValue<QObject*>(&services_->desktop())},
        };
    }
    // Follows one object: whether it still exists.
    Q_INVOKABLE void watch(QObject* object) { watched_ = object; }
    Q_INVOKABLE bool watchedAlive() const { return !watched_.isNull(); }
    // Links open nowhere in tests; the last one asked for is kept.
    Q_INVOKABLE QString lastOpenedLink() const { return lastLink_; }
    void keepLinks() {
        services_->support().setOpener([this](const QUrl& url) {
            lastLink_ = url.toString();
            return true;
        });
    }

private:
    QCoro::Task<bool> removeBlock(bool removed) {
        ++blockRemovals_;
        co_return removed;
    }

    std::shared_ptr<HeldDeviceInfo> device_;
    AppServices* services_;
    ConnectionHub* hub_;
    int blockRemovals_ = 0;
    QTemporaryDir dir_;
    int stores_ = 0;
    std::unique_ptr<DemoPanelProcess> panel_;
    QString lastLink_;
    QPointer<QObject> watched_;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        // Other test programs run alongside: the core takes ports the
        // kernel assigns rather than the fixed ones.
        LibcoreDesktopService::setPreferredPorts({0, 0});
        device_ = std::make_shared<HeldDeviceInfo>();
        DeviceInfo::setCurrent(device_);
        // The window's shared objects read the store when they are made.
        storeDir_ = std::make_unique<QTemporaryDir>();
        CacheUtil::open(storeDir_->filePath(QStringLiteral("prefs-start.json")).toStdString());
        // The running connection, as the program's main makes it.
        hub_ = std::make_unique<ConnectionHub>();
        HomeController::useSession(hub_.get(), nullptr);
        services_ = std::make_unique<AppServices>();
        services_->desktop().setConnectionHub(hub_.get());
        hooks_ = new TestHooks(device_, services_.get(), hub_.get());
        hooks_->keepLinks();
        hooks_->resetStore();
        AppAssets::load();
        Utils::setToastSink(&services_->toasts());
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImageProvider(QStringLiteral("orvel"), new AssetImageProvider);
        engine->addImportPath(QStringLiteral("qrc:/"));
        services_->attachTo(*engine);
        qmlRegisterSingletonInstance("OrvelTest", 1, 0, "TestHooks", hooks_);
        QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, engine,
                         &QQmlEngine::retranslate);
    }

    void cleanupTestCase() {
        device_->release();
        Utils::setToastSink(nullptr);
        services_.reset();
        hub_->shutdown();
        HomeController::useSession(nullptr, nullptr);
        hub_.reset();
        DeviceInfo::setCurrent(nullptr);
        CacheUtil::close();
    }

private:
    std::shared_ptr<HeldDeviceInfo> device_;
    std::unique_ptr<QTemporaryDir> storeDir_;
    std::unique_ptr<ConnectionHub> hub_;
    std::unique_ptr<AppServices> services_;
    TestHooks* hooks_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(app_qml_tests, Setup)

#include "qml_test_main.moc"
